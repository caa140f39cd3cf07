#!/usr/bin/env bash
# Reading in bounded memory, and the text search against ripgrep:
#
#   memory  the peak resident memory (/usr/bin/time) of test, search --in text
#           and extract of an archive holding one entry of 100 MB (Pascal text
#           repeated), on one thread and on all cores;
#   search  kelp-archive search DIR TERM --in text --count -i style (the search
#           folds case) on all cores, against `rg -c -i TERM DIR` over the same
#           texts written out as plain files (kelp-archive extract), medians of
#           RUNS alternating runs; the collection is bench/collection_search's;
#   decode  `kelp-archive test ARCHIVE --jobs 1` over that collection: decoding
#           and checking every entry on one thread, median of RUNS.
#
#   bench/reading_memory/run_memory.sh [BUILD_DIR] [RUNS]
#
# BUILD_DIR is a release build (default build/release); RUNS default 11.
# KELP_SEARCH_DIR keeps the collections (as bench/collection_search does);
# KELP_SEARCH_TERM sets the term (default writeln).
set -euo pipefail

build="$(cd "${1:-build/release}" && pwd)"
runs="${2:-11}"
term="${KELP_SEARCH_TERM:-writeln}"
tool="$build/tools/kelp_archive/kelp-archive"
here="$(cd "$(dirname "$0")" && pwd)"
[ -x "$tool" ] || { echo "no kelp-archive in $build" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time is not installed (package time)" >&2; exit 1; }
command -v rg >/dev/null || { echo "ripgrep is not installed (scripts/install-deps.sh)" >&2; exit 1; }

work="${KELP_SEARCH_DIR:-$(mktemp -d /tmp/kelp-memory-XXXXXX)}"
mkdir -p "$work"
# The collection of the search benchmark (built there once, reused here).
if [ ! -f "$work/collection/T60.KLP" ]; then
  KELP_SEARCH_DIR="$work" "$here/../collection_search/run_search.sh" "$build" 1 >/dev/null
fi
cd "$work"

# One entry of 100 MB.
if [ ! -f big/BIG.KLP ]; then
  rm -rf big && mkdir -p big/src
  find /usr/share/fpcsrc -name '*.pas' -type f | LC_ALL=C sort > big/list || true
  head -n 400 big/list > big/some
  while [ "$(stat -c %s big/src/0001.PAS 2>/dev/null || echo 0)" -lt 104857600 ]; do
    xargs cat < big/some | sed 's/$/\r/' >> big/src/0001.PAS
  done
  rm -f big/list big/some
  truncate -s 104857600 big/src/0001.PAS
  "$tool" add big/BIG.KLP big/src/0001.PAS --subject "One large snippet" >/dev/null
  rm -rf big/src
fi
cores=$(nproc)
# A build without --count (an older one, for a before/after) writes its hit lines instead.
count=(--count)
"$tool" search --help | grep -q -- --count || count=()
peak() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -n 1; }
echo "archive of one 100 MB entry: $(stat -c %s big/BIG.KLP) bytes; $cores cores"
for jobs in 1 "$cores"; do
  rm -rf big/out && mkdir big/out
  echo "peak RSS --jobs $jobs: test $(peak "$tool" test big/BIG.KLP --jobs "$jobs") KB," \
       "search --in text $(peak "$tool" search big/BIG.KLP "$term" --in text "${count[@]}" --jobs "$jobs") KB," \
       "extract $(peak "$tool" extract big/BIG.KLP -C big/out --force --quiet --jobs "$jobs") KB"
done
rm -rf big/out

# The texts as plain files, one directory an archive.
if [ ! -d plain/T60 ]; then
  rm -rf plain && mkdir plain
  for f in collection/*.KLP; do
    d="plain/$(basename "$f" .KLP)"
    mkdir "$d"
    "$tool" extract "$f" -C "$d" --quiet
  done
fi

now() { local t=${EPOCHREALTIME/./}; echo "$t"; }
declare -A times
time_one() {
  local name=$1
  shift
  local t0 t1
  t0=$(now)
  "$@" >/dev/null || true
  t1=$(now)
  times[$name]="${times[$name]:-} $((t1 - t0))"
}
median() { printf '%s\n' $1 | sort -n | awk '{ v[NR] = $1 } END { m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; printf "%.2f", m / 1000 }'; }
kelp() { "$tool" search collection "$term" --in text "${count[@]}"; }
peer() { rg -c -i -- "$term" plain; }
decode() { "$tool" test collection/*.KLP --jobs 1 --quiet; }
echo "kelp output lines: $(kelp | wc -l); rg files with a hit: $(peer | wc -l)"
for ((i = 0; i < runs; i++)); do
  if [ $((i % 2)) -eq 0 ]; then time_one kelp kelp; time_one peer peer; else time_one peer peer; time_one kelp kelp; fi
  time_one decode decode
done
m_kelp=$(median "${times[kelp]}")
m_peer=$(median "${times[peer]}")
echo "median search --in text $m_kelp ms, rg -c -i $m_peer ms," \
     "ratio $(awk -v a="$m_kelp" -v b="$m_peer" 'BEGIN { printf "%.2f", a / b }')"
echo "median test --jobs 1 (decode on one thread) $(median "${times[decode]}") ms"
