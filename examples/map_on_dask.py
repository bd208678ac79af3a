#!/usr/bin/env python3
"""A design map on a Dask cluster: the rows of `modal-synth-cli map`, one sweep each.

Every row of a map is the sweep that `modal-synth-cli sweep --set KEY=value` runs, so the rows
fan out to any machines that have the program: Dask's distributed scheduler hands them to its
workers, retries a row whose worker failed or was lost, and gathers them. The JSON written is
the one `modal-synth-cli map --over KEY=FROM:TO:STEP --json` writes, byte for byte.

    python3 map_on_dask.py --over part=0.005:0.1:0.001 --settings plant.txt --json map.json
    python3 map_on_dask.py --scheduler tcp://10.0.0.5:8786 --over u0=5:50:5 --json map.json

Without --scheduler the rows run on a LocalCluster in this process (--workers of them). The
program is MODAL_SYNTH_CLI, or modal-synth-cli on the PATH, or --cli; on other machines it must
lie at the same path, as must the settings file.
"""
import argparse
from fractions import Fraction
import json
import locale
import math
import os
import shutil
import subprocess
import sys
import tempfile

# The keys a map may run over, in the settings file's spelling; they are matched without
# regard to case, as the file matches them. Others are handed to the program as given.
MAP_KEYS = ["x1", "f0", "Ku", "Kf", "part", "u0", "a2", "a1", "factor", "tfinite"]
WHOLE_NUMBER_KEYS = {"factor", "tfinite"}
MAX_ROWS = 100000


def _rounded(value, bits, lowest_exponent):
    """`value`, a positive Fraction, rounded to the nearest number of `bits` significant bits
    (ties to even) whose last bit is worth no less than 2**lowest_exponent (the subnormals)."""
    n, d = value.numerator, value.denominator
    exponent = n.bit_length() - d.bit_length()  # 2**exponent <= value < 2**(exponent + 1)
    if n * 2 ** max(0, -exponent) < d * 2 ** max(0, exponent):
        exponent -= 1
    quantum = max(exponent - bits + 1, lowest_exponent)
    if quantum >= 0:
        q, r = divmod(n, d * 2**quantum)
        half = d * 2**quantum
    else:
        q, r = divmod(n * 2**-quantum, d)
        half = d
    if 2 * r > half or (2 * r == half and q % 2 == 1):
        q += 1
    return Fraction(q) * Fraction(2) ** quantum


# The program reads a real as the C library's strtold does on x86-64: correctly rounded to the
# x87 extended format (64 significant bits, exponents down to -16445 with the subnormals, up to
# 16384 exclusive), and then stores it as a double. Python's float() rounds once, straight to
# the double: a decimal close enough to the middle of two doubles comes out a bit apart.
EXTENDED_BITS, EXTENDED_LOWEST, EXTENDED_LIMIT = 64, -16445, Fraction(2) ** 16384
DOUBLE_BITS, DOUBLE_LOWEST, DOUBLE_LIMIT = 53, -1074, Fraction(2) ** 1024


def _is_digit(c):
    return c.isascii() and c.isdigit()


def _past(text, at, accepted):
    """Where the run of characters from `at` that `accepted` takes ends."""
    while at < len(text) and accepted(text[at]):
        at += 1
    return at


def program_real(text, separator):
    """`text` read as the program reads a real of its settings and of --over: spaces, an optional
    sign, digits with an optional separator and fraction (a lone separator reads as 0), an
    optional exponent, spaces; rounded to extended precision, then to a double. None for any
    other text and for a number beyond either range, which the program refuses too."""
    at = 0
    at = _past(text, at, lambda c: c == " ")
    negative = False
    if at < len(text) and text[at] in "+-":
        negative = text[at] == "-"
        at += 1
    start = at
    at = _past(text, at, _is_digit)
    whole = text[start:at]
    fraction = ""
    has_separator = bool(separator) and text.startswith(separator, at)
    if has_separator:
        at += len(separator)
        start = at
        at = _past(text, at, _is_digit)
        fraction = text[start:at]
    if not whole and not fraction and not has_separator:
        return None
    exponent = 0
    if at < len(text) and text[at] in "Ee":
        at += 1
        start = at
        if at < len(text) and text[at] in "+-":
            at += 1
        at = _past(text, at, _is_digit)
        if not text[start:at].lstrip("+-"):
            return None
        exponent = int(text[start:at])
    at = _past(text, at, lambda c: c == " ")
    if at != len(text):
        return None
    digits = (whole + fraction).lstrip("0")
    if not digits:
        return -0.0 if negative else 0.0
    exponent -= len(fraction)
    magnitude = len(digits) + exponent  # 10**(magnitude - 1) <= the value < 10**magnitude
    if magnitude > 4940:  # far beyond the extended range: strtold overflows
        return None
    if magnitude < -4960:  # far below its subnormals: strtold gives a zero
        return -0.0 if negative else 0.0
    value = Fraction(int(digits)) * Fraction(10) ** exponent
    value = _rounded(value, EXTENDED_BITS, EXTENDED_LOWEST)
    if value >= EXTENDED_LIMIT:
        return None
    value = _rounded(value, DOUBLE_BITS, DOUBLE_LOWEST) if value else value
    if value >= DOUBLE_LIMIT:
        return None
    number = float(value)  # exact: the value is a double now
    return -number if negative else number


class Axis:
    """The rows of KEY=FROM:TO:STEP, worked out in double as the program works them out."""

    def __init__(self, over, separator):
        key, equals, numbers = over.partition("=")
        parts = numbers.split(":")
        if not equals or len(parts) != 3:
            raise ValueError(f"--over takes KEY=FROM:TO:STEP, not '{over}'")
        spelled = {k.lower(): k for k in MAP_KEYS}
        self.key = spelled.get(key.strip().lower(), key.strip())
        self.whole = self.key in WHOLE_NUMBER_KEYS
        # The values are the program's to the last bit, or the rows' text and so the JSON would
        # not be the program's byte for byte.
        values = [program_real(p, separator) for p in parts]
        if None in values:
            raise ValueError(f"--over: FROM, TO and STEP must be numbers, not '{numbers}'")
        if self.whole and any(v != math.floor(v) for v in values):
            raise ValueError(f"--over: {self.key} takes whole numbers, not '{numbers}'")
        self.start, self.end, self.step = values
        if self.step == 0:
            raise ValueError("--over: STEP is 0")
        steps = (self.end - self.start) / self.step
        if not math.isfinite(steps) or steps <= -0.5:
            raise ValueError("--over: STEP leads away from TO, or too many rows")
        self.rows = int(math.floor(steps + 0.5)) + 1
        if self.rows > MAX_ROWS:
            raise ValueError(f"--over: more than {MAX_ROWS} rows")

    def text(self, row):
        """The row's value as the outputs write it: Python's repr is the program's layout."""
        value = self.start + float(row) * self.step
        return str(int(value)) if self.whole else repr(value)


def sweep_row(cli, common, key, value_text, separator):
    """Runs one row's sweep; returns its JSON report as the program wrote it."""
    with tempfile.TemporaryDirectory(prefix="modal-synth-row-") as folder:
        report = os.path.join(folder, "row.json")
        setting = f"{key}={value_text.replace('.', separator)}"
        done = subprocess.run(
            [cli, "sweep", *common, "--set", setting, "--json", report],
            stdout=subprocess.DEVNULL,
            stderr=subprocess.PIPE,
            text=True,
        )
        # A sweep that faults or is refused exits 1 and still reports how it ended; anything
        # else is a failure of the row, which Dask retries.
        if done.returncode not in (0, 1) or not os.path.exists(report):
            raise RuntimeError(
                f"{key}={value_text}: exit {done.returncode}: {done.stderr.strip()}"
            )
        with open(report, encoding="utf-8") as f:
            return f.read().rstrip("\n")


def assemble(axis, reports):
    """The map's JSON from its rows' reports, in order; a row that failed for good is None."""
    pieces = [
        '{"command":"map","over":{"key":',
        json.dumps(axis.key),
        f',"from":{axis.start!r},"to":{axis.end!r},"step":{axis.step!r},"rows":{axis.rows}}}',
        ',"rows":[',
    ]
    for row, report in enumerate(reports):
        pieces.append("," if row else "")
        pieces.append(f'{{"value":{axis.text(row)},"sweep":')
        if isinstance(report, str):
            pieces.append(report + "}")
        else:
            pieces.append("null,\"error\":" + json.dumps(str(report), ensure_ascii=False) + "}")
    pieces.append("]}\n")
    return "".join(pieces)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--over", required=True, metavar="KEY=FROM:TO:STEP")
    parser.add_argument("--settings")
    parser.add_argument("--set", action="append", default=[], metavar="KEY=VALUE")
    parser.add_argument("--json", default="-", help="where the map goes; - for standard output")
    parser.add_argument("--scheduler", help="a running dask-scheduler's address")
    parser.add_argument("--workers", type=int, default=2, help="of the LocalCluster")
    parser.add_argument("--jobs", type=int, help="worker threads of each row's sweep")
    parser.add_argument("--margins", action="store_true", help="every point's margins, as map's")
    parser.add_argument("--retries", type=int, default=2)
    parser.add_argument("--cli", default=os.environ.get("MODAL_SYNTH_CLI"))
    args = parser.parse_args()

    locale.setlocale(locale.LC_ALL, "")
    separator = locale.localeconv()["decimal_point"] or "."
    try:
        axis = Axis(args.over, separator)
    except ValueError as error:
        sys.exit(f"map_on_dask: {error}")
    cli = args.cli or shutil.which("modal-synth-cli")
    if not cli:
        sys.exit("map_on_dask: no modal-synth-cli (set MODAL_SYNTH_CLI or --cli)")
    cli = os.path.abspath(cli)
    common = []
    if args.settings:
        common += ["--settings", os.path.abspath(args.settings)]
    for setting in args.set:
        common += ["--set", setting]
    if args.jobs:
        common += ["--jobs", str(args.jobs)]
    if args.margins:
        common += ["--margins"]

    from dask.distributed import Client, LocalCluster

    if args.scheduler:
        cluster, client = None, Client(args.scheduler)
    else:
        # Workers as threads of this process, reached in-process: no port is opened.
        cluster = LocalCluster(
            n_workers=args.workers,
            threads_per_worker=1,
            processes=False,
            dashboard_address=None,
        )
        client = Client(cluster)
    try:
        futures = [
            client.submit(
                sweep_row, cli, common, axis.key, axis.text(row), separator,
                retries=args.retries, pure=False,
            )
            for row in range(axis.rows)
        ]
        reports = []
        for future in futures:
            try:
                reports.append(future.result())
            except Exception as error:  # the row failed for good: marked, the map goes on
                reports.append(error)
    finally:
        client.close()
        if cluster is not None:
            cluster.close()

    text = assemble(axis, reports)
    if args.json == "-":
        sys.stdout.write(text)
    else:
        with open(args.json, "w", encoding="utf-8") as f:
            f.write(text)
    # As the program: a map none of whose rows chose an optimum has failed.
    chose = {"completed", "alfa_step_lost"}
    failed = sum(
        1 for r in reports if not isinstance(r, str) or json.loads(r)["ending"]["kind"] not in chose
    )
    return 1 if failed == axis.rows else 0


if __name__ == "__main__":
    sys.exit(main())
