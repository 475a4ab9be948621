#!/usr/bin/env bash
# Sets up a fresh Debian machine, builds tavir with its tests in build/ and
# runs them all. With --sanitize the build (in build-sanitize/) uses
# AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=build
flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVIR_TESTS=ON)
if [ "${1:-}" = "--sanitize" ]; then
  dir=build-sanitize
  flags=(-DCMAKE_BUILD_TYPE=Debug -DTAVIR_SANITIZE=ON -DTAVIR_TESTS=ON)
fi
scripts/install-deps.sh test
cmake -S . -B "$dir" "${flags[@]}" >/dev/null
# The compiler's step lines go to a log; it is shown whole when the build
# fails or the compiler warns.
echo "Building in $dir/ (log: $dir/build.log) ..."
if ! cmake --build "$dir" -j"$(nproc)" >"$dir/build.log" 2>&1; then
  cat "$dir/build.log"
  exit 1
fi
if grep -q 'warning:' "$dir/build.log"; then
  cat "$dir/build.log"
fi
ctest --test-dir "$dir" -j"$(nproc)" --output-on-failure --progress
