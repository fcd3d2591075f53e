#!/usr/bin/env bash
# Builds the benchmarks (release build in build-bench), runs them and prints
# the summary table of ratios, each taken within this run, then vlcr-scpi's
# round trips against an echo server.
#   bench/run.sh            full run (a few minutes)
#   bench/run.sh --smoke D  minimal run of the programs already built in D
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

if [ "${1:-}" = "--smoke" ]; then
  dir=$2
  "$dir/bench_calls" --benchmark_min_time=0.001 --benchmark_out="$out/calls.json" --benchmark_out_format=json >/dev/null 2>&1
  "$dir/bench_startup" --benchmark_min_time=0.001 --benchmark_out="$out/startup.json" --benchmark_out_format=json >/dev/null 2>&1
  files=("$out/calls.json" "$out/startup.json")
  if [ -x "$dir/bench_recording" ]; then
    "$dir/bench_recording" --benchmark_min_time=0.001 --benchmark_out="$out/recording.json" \
      --benchmark_out_format=json >/dev/null 2>&1
    files+=("$out/recording.json")
  fi
  python3 "$top/bench/summary.py" "${files[@]}"
  exit 0
fi

cmake -S "$top" -B "$top/build-bench" -DCMAKE_BUILD_TYPE=Release -DVLCR_BUILD_BENCH=ON >/dev/null
cmake --build "$top/build-bench" -j "$(nproc)" --target bench_calls bench_startup bench_recording bench_scpi vlcr-scpi vlcr-sim >/dev/null
dir=$top/build-bench/bench
# Interleaved repetitions, so that a slow moment of the machine does not
# fall on one side of a ratio only.
"$dir/bench_calls" --benchmark_repetitions=7 --benchmark_enable_random_interleaving=true \
  --benchmark_min_time=0.3 --benchmark_out="$out/calls.json" --benchmark_out_format=json \
  --benchmark_report_aggregates_only=true >/dev/null
"$dir/bench_startup" --benchmark_repetitions=3 --benchmark_out="$out/startup.json" --benchmark_out_format=json \
  --benchmark_report_aggregates_only=true >/dev/null
"$dir/bench_recording" --benchmark_repetitions=7 --benchmark_enable_random_interleaving=true \
  --benchmark_min_time=0.3 --benchmark_out="$out/recording.json" --benchmark_out_format=json \
  --benchmark_report_aggregates_only=true >/dev/null
python3 "$top/bench/summary.py" "$out/calls.json" "$out/startup.json" "$out/recording.json"
# vlcr-scpi's round trips, under the simulator, with a state directory of its own.
echo
"$top/build-bench/sim/vlcr-sim" --state-dir "$out/scpi-state" \
  "$dir/bench_scpi" "$top/build-bench/tools/scpi/vlcr-scpi" --rounds 5000 --load-seconds 3
