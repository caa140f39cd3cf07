#!/usr/bin/env bash
# The layering holds in the build: a library that reaches down builds and
# links, one that includes a header of a layer above it does not compile, and
# one that calls into a layer above it does not link.
#   layer_probe_test.sh BUILD_DIR
set -uo pipefail
build="$1"
failed=0
out=$(mktemp)
trap 'rm -f "$out"' EXIT

# probe TARGET EXPECT PATTERN: builds TARGET; EXPECT is "builds" or "fails"
# (then the build's output must show PATTERN, so a failure for another reason
# does not count).
probe() {
  local target="$1" expect="$2" pattern="${3:-}"
  if cmake --build "$build" --target "$target" >"$out" 2>&1; then
    if [ "$expect" = fails ]; then
      echo "FAIL: $target built, but it breaks the layering"
      failed=1
    else
      echo "ok: $target builds"
    fi
  elif [ "$expect" = builds ]; then
    echo "FAIL: $target did not build:"
    tail -n 20 "$out"
    failed=1
  elif grep -q -- "$pattern" "$out"; then
    echo "ok: $target fails ($pattern)"
  else
    echo "FAIL: $target failed, but not with \"$pattern\":"
    tail -n 20 "$out"
    failed=1
  fi
}

probe kelp_probe_downward_link_check builds
probe kelp_probe_upward_include fails "ui/cursor.h: No such file or directory"
probe kelp_probe_upward_call_link_check fails "undefined reference to .kelp::CursorOff()"
exit "$failed"
