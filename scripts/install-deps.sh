#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when missing.
set -euo pipefail

packages=(cmake ninja-build g++ clang libclang-rt-14-dev googletest libgtest-dev libgmock-dev
          libbenchmark-dev libncurses-dev libcli11-dev ncurses-term tmux fpc-source lhasa)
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
