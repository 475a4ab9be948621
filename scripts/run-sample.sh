#!/usr/bin/env bash
# Sets up a fresh Debian machine, builds tavir and runs one real batch job:
# the sample image reduced by 2 with block means, written to out/sample-half.bmp.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh build
cmake -S . -B build-run -DCMAKE_BUILD_TYPE=Release -DTAVIR_TESTS=OFF >/dev/null
cmake --build build-run -j"$(nproc)" --target tavir >/dev/null
mkdir -p out
./build-run/tavir /21 samples/sample.bmp out/sample-half.bmp </dev/null
# The command line arrives in upper case, as on DOS: the new file is SAMPLE-HALF.BMP.
echo "Wrote out/SAMPLE-HALF.BMP (samples/sample.bmp reduced by 2)."
