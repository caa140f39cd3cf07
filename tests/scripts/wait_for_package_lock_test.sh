#!/usr/bin/env bash
# The set-up waits for the package manager's lock: a lock file of its own
# (KELP_PACKAGE_LOCKS), held by flock(1) or, as dpkg and apt hold theirs, by
# an fcntl lock; the real package manager is never touched. Every wait is
# bounded.
set -euo pipefail
script=$1
dir=$(mktemp -d)
holder=""
cleanup() {
  [ -z "$holder" ] || kill "$holder" 2>/dev/null || true
  rm -rf "$dir"
}
trap cleanup EXIT
lock="$dir/lock-frontend"
: >"$lock"
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# Holds the lock for the given seconds in the background, and returns once
# it is held. $1: flock or fcntl.
hold() {
  rm -f "$dir/held"
  if [ "$1" = flock ]; then
    # The holder becomes the sleep itself, so that killing it frees the lock.
    (exec 8>"$lock" && flock 8 && touch "$dir/held" && exec sleep "$2") &
  else
    python3 -c 'import fcntl, pathlib, sys, time
f = open(sys.argv[1], "w"); fcntl.lockf(f, fcntl.LOCK_EX)
pathlib.Path(sys.argv[2]).touch(); time.sleep(float(sys.argv[3]))' "$lock" "$dir/held" "$2" &
  fi
  holder=$!
  for _ in $(seq 400); do
    [ -e "$dir/held" ] && return 0
    sleep 0.05
  done
  fail "the lock holder did not start"
}

run() {
  KELP_PACKAGE_LOCKS="$dir/absent $lock" KELP_PACKAGE_LOCK_WAIT=$1 timeout 30 bash "$script" \
    >"$dir/out" 2>&1
}

# A free lock: no wait, nothing said.
start=$SECONDS
run 20 || fail "a free lock gave exit code $?"
[ ! -s "$dir/out" ] || fail "a free lock printed: $(cat "$dir/out")"
# The bounds below leave room for a loaded machine; they only need to tell a
# prompt return from a wait for the holder or the limit.
((SECONDS - start <= 10)) || fail "a free lock took $((SECONDS - start))s"

for kind in flock fcntl; do
  if [ "$kind" = fcntl ] && ! command -v python3 >/dev/null; then
    echo "skipped: fcntl lock (no python3)"
    continue
  fi
  # Held for 3 s: the script says it waits, and goes on once the lock is free.
  hold "$kind" 3
  start=$SECONDS
  run 20 || fail "$kind: gave exit code $? instead of waiting: $(cat "$dir/out")"
  took=$((SECONDS - start))
  grep -q "waiting for the package manager's lock ($lock)" "$dir/out" ||
    fail "$kind: no line says it waits: $(cat "$dir/out")"
  ((took >= 2)) || fail "$kind: returned after ${took}s while the lock was held for 3s"
  wait "$holder" || true
  holder=""

  # Held longer than the limit: it gives up after the limit, with a message.
  hold "$kind" 20
  start=$SECONDS
  if run 2; then fail "$kind: a lock held past the limit gave success"; fi
  took=$((SECONDS - start))
  ((took <= 12)) || fail "$kind: gave up after ${took}s with a limit of 2s"
  grep -q "still held after 2s" "$dir/out" || fail "$kind: no message on giving up: $(cat "$dir/out")"
  kill "$holder" 2>/dev/null || true
  wait "$holder" 2>/dev/null || true
  holder=""
done
echo "ok"
