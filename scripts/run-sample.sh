#!/usr/bin/env bash
# Sets up a fresh Debian machine, builds tavir into build/ and runs one real
# batch job: the sample image the build draws (build/samples/sample.bmp,
# 800 x 600, 24 bits) reduced by 2 with block means, written to out/.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh build
# build/ is the one build directory, shared with scripts/test.sh and
# `cmake --install build`; configured here first, it leaves the tests out.
if [ ! -f build/CMakeCache.txt ]; then
  cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVIR_TESTS=OFF >/dev/null
fi
echo "Building tavir in build/ ..."
mkdir -p build
if ! cmake --build build -j"$(nproc)" --target tavir sample >build/build.log 2>&1; then
  cat build/build.log
  exit 1
fi
mkdir -p out
./build/tavir /21 build/samples/sample.bmp out/sample-half.bmp </dev/null
echo "Wrote out/sample-half.bmp (build/samples/sample.bmp reduced by 2 to 400 x 300)."
