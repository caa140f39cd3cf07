#!/usr/bin/env bash
# Builds the demo update from samples/: the sample snippets as a payload
# archive, the update program with that payload appended, and a fresh demo
# collection of topic archives.
#
#   scripts/make-demo.sh BUILD_DIR DEMO_DIR [PROGRAM]
#
# BUILD_DIR holds the built programs (tools/kelp_archive/kelp-archive and,
# unless PROGRAM names another, tools/kelp_update/kelp-update). DEMO_DIR is
# emptied and receives payload.klp, kelp-update-demo and collect/*.KLP.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:?usage: make-demo.sh BUILD_DIR DEMO_DIR [PROGRAM]}
demo=${2:?usage: make-demo.sh BUILD_DIR DEMO_DIR [PROGRAM]}
program=${3:-$build/tools/kelp_update/kelp-update}
tool=$build/tools/kelp_archive/kelp-archive

rm -rf "$demo"
mkdir -p "$demo/stage" "$demo/collect"

# A snippet as the collection keeps it: CRLF line ends and a final Ctrl-Z,
# dated like the month's other snippets so that every build gives the same bytes.
stage() {
  sed 's/$/\r/' "$1" >"$2"
  printf '\032' >>"$2"
  touch -d '1997-08-30 10:00:00' "$2"
}

# The payload, in the order of samples/manifest.txt.
n=0
while IFS='|' read -r file topic subject author keywords; do
  [[ -z $file || $file == \#* ]] && continue
  n=$((n + 1))
  name=$(printf '%04d.PAS' "$n")
  stage "samples/snippets/$file" "$demo/stage/$name"
  "$tool" add "$demo/payload.klp" "$demo/stage/$name" --topic "$topic" --subject "$subject" \
    --author "$author" --keywords "$keywords" --key auto >/dev/null
done <samples/manifest.txt
"$tool" title "$demo/payload.klp" "KELP DEMO FILES : SAMPLES" >/dev/null
"$tool" build-update "$demo/payload.klp" "$demo/kelp-update-demo" --program "$program"

# The demo collection.
while IFS='|' read -r archive title file name key subject author keywords; do
  [[ -z $archive || $archive == \#* ]] && continue
  mkdir -p "$demo/stage/$archive"
  stage "samples/demo/$file" "$demo/stage/$archive/$name"
  target=$demo/collect/$archive
  [[ -e $target ]] || "$tool" create "$target" --title "$title" >/dev/null
  "$tool" add "$target" "$demo/stage/$archive/$name" --topic "$archive" --subject "$subject" \
    --author "$author" --keywords "$keywords" --key "$key" >/dev/null
done <samples/demo/manifest.txt
rm -rf "$demo/stage"
echo "demo collection: $demo/collect ($(ls "$demo/collect" | wc -l) topic archives)"
