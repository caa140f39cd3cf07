#!/usr/bin/env bash
# Waits while another program holds the package manager's lock (on a fresh
# machine, automatic updates often hold it for minutes after boot), saying so
# once, and gives up after KELP_PACKAGE_LOCK_WAIT seconds (default 900).
#
# A lock counts as held when the kernel's lock table (/proc/locks) has a lock
# on its file, of either kind: dpkg and apt take fcntl locks, flock(1) takes
# flock locks. Reading the table needs no rights on the lock files.
# KELP_PACKAGE_LOCKS (paths separated by spaces) replaces the package
# manager's lock files; only the test sets it.
set -euo pipefail

read -r -a locks <<<"${KELP_PACKAGE_LOCKS:-/var/lib/dpkg/lock-frontend /var/lib/dpkg/lock /var/lib/apt/lists/lock /var/cache/apt/archives/lock}"
limit=${KELP_PACKAGE_LOCK_WAIT:-900}

# Prints the first lock file that somebody holds; fails when none is held.
held_lock() {
  local path id
  for path in "${locks[@]}"; do
    [ -e "$path" ] || continue
    # /proc/locks names a file by device (major:minor, in hex) and inode.
    id=$(stat -L -c '%Hd %Ld %i' "$path" 2>/dev/null) || continue
    read -r major minor inode <<<"$id"
    id=$(printf '%02x:%02x:%s' "$major" "$minor" "$inode")
    if grep -q " $id " /proc/locks 2>/dev/null; then
      echo "$path"
      return 0
    fi
  done
  return 1
}

start=$SECONDS
said=""
while path=$(held_lock); do
  if [ -z "$said" ]; then
    echo "waiting for the package manager's lock ($path): another program is installing or updating packages"
    said=1
  fi
  if ((SECONDS - start >= limit)); then
    echo "the package manager's lock ($path) is still held after ${limit}s; try again later" >&2
    exit 1
  fi
  sleep 1
done
[ -z "$said" ] || echo "the package manager's lock is free after $((SECONDS - start))s"
