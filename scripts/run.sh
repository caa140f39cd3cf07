#!/usr/bin/env bash
# Installs what is missing, builds the programs and runs the main job: the
# update program, in this terminal, on a demo collection made fresh for the
# run. Arguments go to the program (for instance --yes --dry-run).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DKELP_TESTS=OFF >/dev/null
cmake --build build/release -j "$(nproc)"
scripts/make-demo.sh build/release build/demo >/dev/null
cd build/demo
# Drive D: is the demo directory: the update writes its payload file there,
# and the collection is D:\COLLECT, which KELP makes the prompt's proposal.
export KELP_DRIVE_D="$PWD" KELP='D:\COLLECT'
exec ./kelp-update-demo "$@"
