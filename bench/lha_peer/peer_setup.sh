# Set-up shared by the scripts that time kelp-archive against lhasa: sourced,
# it defines peer_setup BUILD_DIR WORK_DIR, which sets root, build, tool and
# convert, checks that the release build's programs, lhasa and the Pascal
# corpus are there, and enters WORK_DIR (made when missing; empty: a
# temporary directory removed when the script ends).
peer_setup() {
  root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
  build="$(cd "${1:-$root/build/release}" && pwd)"
  tool="$build/tools/kelp_archive/kelp-archive"
  convert="$build/bench/lha_peer/klp-to-lha"
  for p in "$tool" "$convert"; do
    [ -x "$p" ] || { echo "missing $p: build the release with the benchmarks" >&2; exit 1; }
  done
  command -v lhasa >/dev/null || { echo "lhasa is not installed (scripts/install-deps.sh)" >&2; exit 1; }
  [ -d /usr/share/fpcsrc ] || { echo "/usr/share/fpcsrc is not installed (fpc-source)" >&2; exit 1; }
  work="$2"
  if [ -z "$work" ]; then
    work="$(mktemp -d)"
    trap 'rm -rf "$work"' EXIT
  fi
  mkdir -p "$work"
  cd "$work"
}
