#!/usr/bin/env bash
# Searching a collection: builds a collection of 60 topic archives holding
# 12,000 snippets (about 28 MB of Pascal text from /usr/share/fpcsrc), and
# times in one series, alternating runs:
#   catalogue  kelp-archive search DIR TERM            (headers only)
#   text       kelp-archive search DIR TERM --in text  (every entry decoded)
#   peer       each archive converted to -lh1- by klp-to-lha, then
#              `lhasa p ARCHIVE | grep -c TERM` for one archive after another
#   read       cat of every archive into /dev/null: what reading the files
#              costs, the floor of a search that walks their headers
# then the text search on 1, 2, 4, 8 and all threads, and the peak resident
# memory of the text search on this collection and on one ten times larger
# (each archive copied ten times).
#
#   bench/collection_search/run_search.sh [BUILD_DIR] [RUNS]
#
# BUILD_DIR is a release build with the benchmarks (default build/release);
# RUNS the runs of each (default 11). KELP_SEARCH_DIR keeps the collections
# in a directory of one's choosing (built once, reused); KELP_SEARCH_TERM
# sets the term (default writeln).
set -euo pipefail

runs="${2:-11}"
term="${KELP_SEARCH_TERM:-writeln}"
# shellcheck source=../lha_peer/peer_setup.sh
source "$(dirname "$0")/../lha_peer/peer_setup.sh"
[ -x /usr/bin/time ] || { echo "/usr/bin/time is not installed (package time)" >&2; exit 1; }
peer_setup "${1:-}" "${KELP_SEARCH_DIR:-}"

# The collection: the Pascal sources in path order, CRLF line ends, cut at
# line ends into pieces of at most 2400 bytes; the first 12,000 pieces, 200
# to an archive, each archive with a subject, author and keywords of its own.
if [ ! -f collection/T60.KLP ]; then
  rm -rf pieces collection && mkdir pieces collection
  # 32 MB of text is enough for the pieces; the cut ends the pipe early.
  set +o pipefail
  find /usr/share/fpcsrc \( -name '*.pas' -o -name '*.pp' -o -name '*.inc' \) -type f |
    LC_ALL=C sort | xargs cat | sed 's/$/\r/' | head -c 32000000 |
    (cd pieces && split -C 2400 -a 5 -d - p)
  set -o pipefail
  ls pieces | awk 'NR <= 12000' > pieces.list
  for a in $(seq 1 60); do
    dir=$(printf 'src%02d' "$a")
    mkdir "$dir"
    i=0
    sed -n "$(((a - 1) * 200 + 1)),$((a * 200))p" pieces.list | while read -r p; do
      i=$((i + 1))
      mv "pieces/$p" "$(printf '%s/%04d.PAS' "$dir" "$i")"
    done
    arch=$(printf 'collection/T%02d.KLP' "$a")
    "$tool" create "$arch" --title "$(printf 'TOPIC %02d' "$a")" >/dev/null
    (cd "$dir" && "$tool" add "../$arch" ./*.PAS --topic "$(printf 'T%02d.KLP' "$a")" \
      --subject "$(printf 'Snippets of part %02d' "$a")" --author "Author $a" \
      --keywords "PART$a,FPC" >/dev/null)
    rm -rf "$dir"
  done
  rm -rf pieces pieces.list
fi
if [ ! -f lzh/T60.LZH ]; then
  rm -rf lzh && mkdir lzh
  for f in collection/*.KLP; do "$convert" "$f" "lzh/$(basename "$f" .KLP).LZH"; done
fi
if [ ! -f collection10/T60C10.KLP ]; then
  rm -rf collection10 && mkdir collection10
  for f in collection/*.KLP; do
    for c in $(seq 1 10); do cp "$f" "collection10/$(basename "$f" .KLP)C$c.KLP"; done
  done
fi

archives=$(ls collection | wc -l)
entries=$("$tool" topics collection --json | grep -o '"entries_found":[0-9]*' | cut -d: -f2 | awk '{ s += $1 } END { print s }')
unpacked=$("$tool" topics collection --json | grep -o '"unpacked_bytes":[0-9]*' | cut -d: -f2 | awk '{ s += $1 } END { print s }')
cores=$(nproc)
echo "collection: $archives archives, $entries entries, $unpacked bytes unpacked; term '$term'; $cores cores"

peer() { for f in lzh/*.LZH; do lhasa p "$f" | grep -c -- "$term" || true; done; }
catalogue() { "$tool" search collection "$term" "$@" || true; }
text() { "$tool" search collection "$term" --in text "$@" || true; }
read_all() { cat collection/*.KLP; }

now() { local t=${EPOCHREALTIME/./}; echo "$t"; }
declare -A times
time_one() {  # name, command...
  local name=$1
  shift
  local t0 t1
  t0=$(now)
  "$@" >/dev/null
  t1=$(now)
  times[$name]="${times[$name]:-} $((t1 - t0))"
}
median() { printf '%s\n' $1 | sort -n | awk '{ v[NR] = $1 } END { m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; printf "%.2f", m / 1000 }'; }

# Hits must agree between the thread counts before anything is timed.
one=$(text --jobs 1 | md5sum)
all=$(text | md5sum)
[ "$one" = "$all" ] || { echo "the text search gives other hits on $cores threads" >&2; exit 1; }
echo "text search hits: $(text | wc -l) entries; peer grep -c lines: $(peer | awk '{ s += $1 } END { print s }')"

for ((i = 0; i < runs; i++)); do
  order="catalogue text peer read_all"
  [ $((i % 2)) -eq 1 ] && order="read_all peer text catalogue"
  for which in $order; do time_one "$which" "$which"; done
done
m_cat=$(median "${times[catalogue]}")
m_text=$(median "${times[text]}")
m_peer=$(median "${times[peer]}")
m_read=$(median "${times[read_all]}")
echo "median catalogue $m_cat ms, text $m_text ms, peer $m_peer ms, reading the archives $m_read ms"
echo "catalogue/text $(awk -v a="$m_cat" -v b="$m_text" 'BEGIN { printf "%.3f", a / b }'), peer/text $(awk -v a="$m_peer" -v b="$m_text" 'BEGIN { printf "%.2f", a / b }')"

for jobs in 1 2 4 8 "$cores"; do
  for ((i = 0; i < runs; i++)); do time_one "jobs$jobs" text --jobs "$jobs"; done
  echo "text search --jobs $jobs: median $(median "${times[jobs$jobs]}") ms"
done

rss() { /usr/bin/time -f %M "$tool" search "$1" "$term" --in text "${@:2}" 2>&1 >/dev/null | tail -n 1; }
for jobs in 1 "$cores"; do
  echo "peak RSS, --jobs $jobs: $(rss collection --jobs "$jobs") KB for $entries entries, $(rss collection10 --jobs "$jobs") KB for ten times as many"
done
