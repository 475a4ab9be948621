#!/bin/sh
# Runs every fuzz family in parallel in the background of this script and
# waits for them: SECONDS each (default 600), WORKERS processes per family
# (default 2, libFuzzer's fork mode), from the build folder BUILD (default build-fuzz), with working
# corpora and crash inputs under BUILD/fuzz-run/<family>/.
#
#   CXX=clang++-14 cmake -S . -B build-fuzz -DTAVIR_FUZZ=ON -DTAVIR_TESTS=OFF
#   cmake --build build-fuzz && fuzz/run_fuzzers.sh 600 2
set -eu
seconds=${1:-600}
workers=${2:-2}
build=${3:-build-fuzz}
here=$(cd "$(dirname "$0")" && pwd)
corpus="$here/../../shared/corpus"
[ -n "${TAVIR_CORPUS:-}" ] && corpus=$TAVIR_CORPUS
run="$build/fuzz-run"
mkdir -p "$run"
python3 "$here/make_seeds.py" "$run/seeds" "$corpus"
for family in open_and_check reduce enlarge format cut mix listing; do
  dir="$run/$family"
  mkdir -p "$dir/corpus" "$dir/artifacts"
  # The listing's input is changes, not a file: 80 of them make a long enough run.
  max_len=20000
  [ "$family" = listing ] && max_len=240
  # Fork mode: a crash is kept and the run goes on.
  (cd "$dir" && "../../fuzz/fuzz_$family" -max_total_time="$seconds" -fork="$workers" -ignore_crashes=1 \
      -ignore_timeouts=1 -ignore_ooms=1 -max_len="$max_len" -timeout=10 -artifact_prefix=artifacts/ \
      corpus ../seeds/$family > run.log 2>&1) &
done
wait
for family in open_and_check reduce enlarge format cut mix listing; do
  dir="$run/$family"
  last=$(grep -E "^#[0-9]+: " "$dir/run.log" | tail -1)
  crashes=$(ls "$dir/artifacts" | wc -l)
  echo "$family ($workers x $seconds s): $last; $crashes kept inputs in $dir/artifacts"
done
