#!/usr/bin/env bash
# Decoding against a peer: builds a corpus archive of Pascal sources from
# /usr/share/fpcsrc, converts it with klp-to-lha into an LHA archive holding
# the same packed data under "-lh1-" headers, and times
# `kelp-archive test` against `lhasa -t` in one series, alternating runs.
#
#   bench/lha_peer/run_peer.sh [BUILD_DIR] [RUNS]
#
# BUILD_DIR is a release build with the benchmarks (default build/release);
# RUNS the runs of each program (default 21). KELP_PEER_DIR keeps the corpus
# and the archives in a directory of one's choosing; KELP_TEST_ARGS replaces
# the options given to `kelp-archive test` (default --jobs 1 where the
# command has it). Prints each run, then the medians and their ratio.
set -euo pipefail

runs="${2:-21}"
# shellcheck source=peer_setup.sh
source "$(dirname "$0")/peer_setup.sh"
peer_setup "${1:-}" "${KELP_PEER_DIR:-}"

# The corpus: in path order, every fourth .pas file of 1000 to 25000 bytes,
# the first 420 of them, named 0001.PAS onwards.
if [ ! -f corpus.klp ]; then
  rm -rf src && mkdir src
  find /usr/share/fpcsrc -name '*.pas' -type f -printf '%s %p\n' | LC_ALL=C sort -k2 |
    awk '$1 >= 1000 && $1 <= 25000 { if (++n % 4 == 0) print $2 }' | head -n 420 |
    { i=0; while read -r f; do i=$((i + 1)); cp "$f" "$(printf 'src/%04d.PAS' "$i")"; done; }
  "$tool" create corpus.klp --title "PEER CORPUS" >/dev/null
  (cd src && "$tool" add ../corpus.klp ./*.PAS --topic PEER.KLP >/dev/null)
fi
"$convert" corpus.klp corpus.lzh
"$tool" test corpus.klp >/dev/null
lhasa -t corpus.lzh >/dev/null

test_args=(${KELP_TEST_ARGS---jobs 1})
"$tool" test "${test_args[@]}" corpus.klp >/dev/null 2>&1 || test_args=()

entries=$(ls src | wc -l)
unpacked=$(cat src/*.PAS | wc -c)
packed=$(stat -c %s corpus.klp)
echo "corpus: $entries entries, $unpacked bytes, archive $packed bytes"
echo "ours: kelp-archive test ${test_args[*]}; peer: lhasa -t"

ours=()
peer=()
now() { local t=${EPOCHREALTIME/./}; echo "$t"; }
for ((i = 0; i < runs; i++)); do
  # Alternate which program goes first, so that neither always runs warm.
  for which in $([ $((i % 2)) -eq 0 ] && echo "ours peer" || echo "peer ours"); do
    t0=$(now)
    if [ "$which" = ours ]; then
      "$tool" test "${test_args[@]}" corpus.klp >/dev/null
    else
      lhasa -t corpus.lzh >/dev/null
    fi
    t1=$(now)
    us=$((t1 - t0))
    if [ "$which" = ours ]; then ours+=("$us"); else peer+=("$us"); fi
    printf 'run %2d %-4s %8.2f ms\n' "$((i + 1))" "$which" "$(awk -v u="$us" 'BEGIN { print u / 1000 }')"
  done
done
median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; print m / 1000 }'; }
m_ours=$(median "${ours[@]}")
m_peer=$(median "${peer[@]}")
echo "median ours $m_ours ms, peer $m_peer ms, peer/ours $(awk -v a="$m_peer" -v b="$m_ours" 'BEGIN { printf "%.2f", a / b }')"
