#!/usr/bin/env bash
# fuzz/run.sh [SECONDS [TARGET...]] -- builds every fuzz target and runs each (or those named) for
# SECONDS (20 unless given)
source "$(dirname "$0")/../scripts/common.sh"
install_missing clang libclang-rt-dev
seconds=${1:-20}
TARGETS="level_list level_image level_play user_files input_script pad_file run_file run_verify pack_archive board_request"
[ $# -gt 1 ] && shift && TARGETS="$*"

cmake -S "$ROOT/fuzz" -B "$ROOT/build-fuzz" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_COMPILE_WARNING_AS_ERROR=ON >/dev/null
cmake --build "$ROOT/build-fuzz" -j"$(nproc)"

mkdir -p "$ROOT/build-fuzz/crashes"
failed=""
for target in $TARGETS; do
  corpus="$ROOT/build-fuzz/corpus/$target"
  mkdir -p "$corpus"
  cp -n "$ROOT/fuzz/corpus/$target/"* "$corpus/"
  log="$ROOT/build-fuzz/$target.log"
  echo "== fuzz_$target for $seconds s"
  if ASAN_OPTIONS=detect_leaks=1 "$ROOT/build-fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=10 \
      -print_final_stats=1 -artifact_prefix="$ROOT/build-fuzz/crashes/$target-" "$corpus" >"$log" 2>&1; then
    # The last status line gives the coverage reached; the final stats the executions.
    grep -E '^#[0-9]+' "$log" | tail -n 1
    grep -E 'stat::number_of_executed_units|stat::new_units_added' "$log"
  else
    tail -n 40 "$log"
    failed="$failed $target"
  fi
done
if [ -n "$failed" ]; then
  echo "fuzzing found crashes in:$failed (inputs in build-fuzz/crashes/)"
  exit 1
fi
