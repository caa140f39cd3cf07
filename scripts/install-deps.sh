#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when missing.
#
#   scripts/install-deps.sh         everything: build, tests, benchmarks, fuzzing
#   scripts/install-deps.sh --run   only what building and running the programs needs
set -euo pipefail

# Building and running the programs.
run_packages=(cmake ninja-build g++ libncurses-dev libcli11-dev ncurses-term)
# The tests, the benchmarks and the fuzz targets: compilers and their
# runtime, GoogleTest and Google Benchmark, tmux for the end-to-end tests,
# the Pascal corpus, lhasa and ripgrep as the peers, and man, groff and bash-completion
# for the tests of the install tree.
test_packages=(clang libclang-rt-14-dev googletest libgtest-dev libgmock-dev libbenchmark-dev
               tmux fpc-source lhasa ripgrep time man-db groff-base bash-completion)
case "${1:-}" in
  --run) packages=("${run_packages[@]}") ;;
  "") packages=("${run_packages[@]}" "${test_packages[@]}") ;;
  *) echo "usage: install-deps.sh [--run]" >&2; exit 2 ;;
esac
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  # Wait for the package manager's lock instead of failing at once; apt
  # itself waits too, should another program take the lock in between.
  wait_lock="$(dirname "$0")/wait-for-package-lock.sh"
  apt_wait=(-o DPkg::Lock::Timeout="${KELP_PACKAGE_LOCK_WAIT:-900}")
  bash "$wait_lock"
  $sudo apt-get "${apt_wait[@]}" update -qq
  bash "$wait_lock"
  DEBIAN_FRONTEND=noninteractive $sudo apt-get "${apt_wait[@]}" install -y -qq "${missing[@]}"
fi
