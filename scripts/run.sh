#!/usr/bin/env bash
# Installs what is missing for building and running, builds the two programs
# and runs the main job: the update program, in this terminal, on a demo
# collection made fresh for the run. Arguments go to the program (for
# instance --yes --dry-run).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --run
# Only the two programs: no tests, benchmarks or check programs.
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DKELP_TESTS=OFF -DKELP_BENCH=OFF \
  >/dev/null
cmake --build build/release -j "$(nproc)" --target kelp-update kelp-archive
scripts/make-demo.sh build/release build/demo >/dev/null
cd build/demo
# Drive D: is the demo directory: the update writes its payload file there,
# and the collection is D:\COLLECT, which KELP makes the prompt's proposal.
export KELP_DRIVE_D="$PWD" KELP='D:\COLLECT'
exec ./kelp-update-demo "$@"
