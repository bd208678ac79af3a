#!/bin/sh
# Runs the probe natively and on emulated processors without AVX-512 and without AVX: the runs
# must come out byte for byte the same while the instruction set differs. Exit 77: no emulator.
set -eu
probe=$1
shift
command -v qemu-x86_64 >/dev/null 2>&1 || { echo "qemu-x86_64 is not installed"; exit 77; }
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
"$probe" "$@" >"$dir/native"
qemu-x86_64 -cpu Haswell "$probe" "$@" >"$dir/haswell"
qemu-x86_64 -cpu qemu64 "$probe" "$@" >"$dir/qemu64"
status=0
tail -n +2 "$dir/native" >"$dir/body"
for cpu in haswell qemu64; do
    if ! tail -n +2 "$dir/$cpu" | diff "$dir/body" -; then
        echo "the runs on $cpu differ from the native ones"
        status=1
    fi
done
head -n 1 "$dir/native" "$dir/haswell" "$dir/qemu64"
if [ "$(head -n 1 "$dir/native")" = "$(head -n 1 "$dir/qemu64")" ] ||
   [ "$(head -n 1 "$dir/haswell")" = "$(head -n 1 "$dir/qemu64")" ]; then
    echo "the emulated processors did not change the instruction set"
    status=1
fi
[ "$(wc -l <"$dir/native")" -gt 40 ] || { echo "the probe printed too few runs"; status=1; }
exit $status
