#!/usr/bin/env bash
# Installs what is missing for building and running, builds the two programs
# and runs the main job: the update program, in this terminal, on a demo
# collection made fresh for the run. Arguments go to the program (for
# instance --yes --dry-run).
#
# With --reader as the first argument it opens the demo collection in the
# reader instead: the demo update installed first (without a terminal), so
# that its snippets are the new ones; the other arguments go to kelp-reader
# (for instance --new-since 1997-01-01).
set -euo pipefail
cd "$(dirname "$0")/.."
reader=
if [ "${1:-}" = --reader ]; then
  reader=1
  shift
fi
scripts/install-deps.sh --run
# Only the programs: no tests, benchmarks or check programs.
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DKELP_TESTS=OFF -DKELP_BENCH=OFF \
  >/dev/null
cmake --build build/release -j "$(nproc)" --target kelp-update kelp-archive ${reader:+kelp-reader}
scripts/make-demo.sh build/release build/demo >/dev/null
cd build/demo
# Drive D: is the demo directory: the update writes its payload file there,
# and the collection is D:\COLLECT, which KELP makes the prompt's proposal.
export KELP_DRIVE_D="$PWD" KELP='D:\COLLECT'
if [ -n "$reader" ]; then
  ./kelp-update-demo --collection 'D:\COLLECT' >/dev/null
  exec ../release/tools/kelp_reader/kelp-reader "$@" 'D:\COLLECT'
fi
exec ./kelp-update-demo "$@"
