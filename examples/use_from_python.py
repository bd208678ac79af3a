"""Sweep, then simulate the optimum's step response, through modal-synth-cli and its JSON."""
import json
import os
import subprocess
import sys
import tempfile

cli = os.environ.get("MODAL_SYNTH_CLI", "build/release/bin/modal-synth-cli")
settings = sys.argv[1] if len(sys.argv) > 1 else "examples/modal-synth.txt"
# The example file and the ALFA passed below write numbers with a point, whatever this
# machine's regional settings.
environment = dict(os.environ, LC_ALL="C")


def report(*arguments):
    """Runs one command and returns its JSON report; a failed command raises."""
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "report.json")
        subprocess.run([cli, *arguments, "--settings", settings, "--json", path],
                       check=True, stdout=subprocess.DEVNULL, env=environment)
        with open(path, encoding="utf-8") as file:
            return json.load(file)


sweep = report("sweep")
optimum = sweep["optimum"]
print(f"optimum alfa={optimum['alfa']} e={optimum['e']} Ke={optimum['Ke']}")

# Numbers are the stored floats: pass them on as they came.
run = report("run", str(optimum["alfa"]))
x, u = run["history"]["x"], run["history"]["u"]
print(f"overshoot {max(x) - 1:.3%}, peak |u| {max(map(abs, u))}, {run['run']['steps']} steps")
