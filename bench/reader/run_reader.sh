#!/usr/bin/env bash
# The reader's benchmarks (bench/reader/reader_bench.cpp) and the peak
# memory of its topic list on the collection of 60 archives and 12,000
# entries against one whose archives hold ten times as many entries.
#
#   bench/reader/run_reader.sh [BUILD_DIR] [REPETITIONS]
#
# BUILD_DIR is a release build with the benchmarks (default build/release).
# KELP_READER_BENCH_DIR keeps the collections (built once, reused).
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$(cd "${1:-$root/build/release}" && pwd)"
reps="${2:-11}"
bench="$build/bench/reader/kelp_reader_bench"
[ -x "$bench" ] || { echo "missing $bench: build the release with the benchmarks" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time is not installed (package time)" >&2; exit 1; }
export KELP_READER_BENCH_DIR="${KELP_READER_BENCH_DIR:-/tmp/kelp-reader-bench}"

"$bench" --benchmark_repetitions="$reps" --benchmark_report_aggregates_only=true \
  --benchmark_filter='_median|.' 2>&1 | grep -E 'median|Benchmark|Run on'

rss() { KELP_READER_BENCH_SCALE=$1 /usr/bin/time -f %M "$bench" --benchmark_filter="$2" \
  --benchmark_min_time=0.01 2>&1 >/dev/null | tail -n 1; }
# The collections are built by a run of their own, so that the runs
# measured only read them.
rss 1 TopicListOnScreen >/dev/null
rss 10 TopicListOnScreen >/dev/null
for view in TopicListOnScreen 'OpenTopic/0'; do
  echo "peak RSS of $view: $(rss 1 "$view") KB with 12,000 entries, $(rss 10 "$view") KB with 120,000"
done
