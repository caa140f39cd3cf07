#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: the unit
# and end-to-end tests under AddressSanitizer and UndefinedBehaviorSanitizer
# (the fuzz targets' seed corpora replayed among them), the tests that run
# threads under ThreadSanitizer, a release build of the programs and
# benchmarks, and each fuzz target for a bounded time from its seed corpus.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

jobs=$(nproc)
fuzz_seconds=${KELP_FUZZ_SECONDS:-60}

echo "== release build (programs, benchmarks)"
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DKELP_TESTS=OFF -DKELP_BENCH=ON \
  >/dev/null
cmake --build build/release -j "$jobs"

echo "== sanitizer build and tests"
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKELP_SANITIZE=ON -DKELP_BENCH=OFF >/dev/null
cmake --build build/asan -j "$jobs"
(cd build/asan && ctest --output-on-failure -j "$jobs")

echo "== thread sanitizer build and the tests that run threads"
# The worker pool, the archive unit on threads, packing ahead, the search and
# reading on threads (in process and through kelp-archive), the reader's
# search, and the update run on threads.
threaded='^(OrderedResults|ArchiveAccess|PackAheadTest|ParallelAddTest|ToolWriteTest|EntryDecoding|EntryOutput|Search|ReadCommands|SnippetSearchTest|PackedAheadRunTest)\.'
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKELP_TSAN=ON -DKELP_BENCH=OFF >/dev/null
cmake --build build/tsan -j "$jobs" --target kelp_common_tests kelp_archive_tests kelp_catalogue_tests \
  kelp_driver_tests kelp_reader_tests kelp_tool_tests kelp-archive kelp-update
(cd build/tsan && TSAN_OPTIONS="halt_on_error=1 ${TSAN_OPTIONS:-}" \
  ctest --output-on-failure -j "$jobs" -R "$threaded")

echo "== fuzz targets (${fuzz_seconds}s each)"
cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
  -DCMAKE_CXX_COMPILER=clang++ -DKELP_FUZZ=ON >/dev/null
cmake --build build/fuzz -j "$jobs"
shopt -s nullglob
for fuzzer in build/fuzz/fuzz/*/fuzz_*; do
  [ -x "$fuzzer" ] && [ -f "$fuzzer" ] || continue
  name=$(basename "$fuzzer")
  # New inputs go to build/; the seeds in the tree are read, never written.
  corpus="build/fuzz/corpus/$name"
  seeds="fuzz/$(basename "$(dirname "$fuzzer")")/corpus/$name"
  mkdir -p "$corpus"
  echo "-- $name"
  "$fuzzer" -max_total_time="$fuzz_seconds" -rss_limit_mb=2048 -print_final_stats=1 "$corpus" "$seeds" 2>&1 | tail -n 12
done
echo "all tests passed"
