#!/usr/bin/env bash
# Installs what is missing, builds the programs and runs the main job.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DKELP_TESTS=OFF >/dev/null
cmake --build build/release -j "$(nproc)"
exec build/release/tools/kelp_archive/kelp-archive "${@:---help}"
