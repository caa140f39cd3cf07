#!/usr/bin/env bash
# The manual pages and the README against the programs: every option that a
# --help lists stands in the manual page, under its command for kelp-archive,
# and every option the page names is one the help lists; every command of
# kelp-archive has its section and synopsis line; the README names every
# fuzz target.
# Usage: docs_test.sh KELP_ARCHIVE KELP_UPDATE SOURCE_DIR
set -uo pipefail
archive=$1
update=$2
source=$3
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# The option names of a --help text, one a line, sorted ("-y", "--yes").
help_options() {
  "$@" --help | awk '
    /^  -/ {
      sub(/^  /, "")
      split($0, column, /  +/)
      n = split(column[1], names, /, /)
      for (i = 1; i <= n; i++) { split(names[i], word, / /); print word[1] }
    }' | sort -u
}

# The option names of the .TP headings in a piece of a manual page (stdin).
page_options() {
  awk 'heading { print; heading = 0 } /^\.TP/ { heading = 1 }' | sed 's/\\-/-/g; s/\\f[BIRP]//g' |
    grep -oE '(^|[ "])--?[A-Za-z][-A-Za-z]*' | sed 's/^[ "]//' | sort -u
}

# The lines of a page between ".SH NAME" and the next ".SH".
section() {
  awk -v name="$2" '/^\.SH / { inside = ($0 == ".SH " name) ; next } inside' "$1"
}

same() {  # what, want, got
  [ "$2" = "$3" ] || fail "$1: the help has [$(echo $2)], the manual page [$(echo $3)]"
}

update_page=$source/man/kelp-update.1
archive_page=$source/man/kelp-archive.1

same "kelp-update options" "$(help_options "$update")" "$(section "$update_page" OPTIONS | page_options)"
same "kelp-archive options" "$(help_options "$archive")" "$(section "$archive_page" OPTIONS | page_options)"

commands=$("$archive" --help | awk '/^Commands:/ { c = 1; next } /^$/ { c = 0 } c { print $1 }')
[ -n "$commands" ] || fail "kelp-archive --help lists no commands"
page_commands=$(section "$archive_page" COMMANDS | awk '/^\.SS / { print $2 }')
same "kelp-archive commands" "$(sort <<<"$commands")" "$(sort <<<"$page_commands")"
for command in $commands; do
  # Options of the command's section, its own -h/--help aside.
  want=$(help_options "$archive" "$command" | grep -vxF -e -h -e --help)
  got=$(section "$archive_page" COMMANDS |
    awk -v c="$command" '/^\.SS / { inside = ($2 == c); next } inside' | page_options)
  same "kelp-archive $command options" "$want" "$got"
  # The command's synopsis line names the same options.
  synopsis=$(section "$archive_page" SYNOPSIS |
    awk -v c="$command" '/^\.SY/ { getline; inside = ($0 == ".B " c); next } /^\.YS/ { inside = 0 } inside' |
    sed 's/\\-/-/g; s/\\f[BIRP]//g' | grep -oE '(^|[ "[|])--?[A-Za-z][-A-Za-z]*' | sed 's/^[] "[|]//' | sort -u)
  same "kelp-archive $command synopsis" "$want" "$synopsis"
done

# Every fuzz target is named in the README.
for target in "$source"/fuzz/*/fuzz_*.cpp; do
  name=$(basename "$target" .cpp)
  grep -q "\`$name\`" "$source/README.md" || fail "README does not name the fuzz target $name"
done

[ "$failures" -eq 0 ] || { echo "$failures failure(s)"; exit 1; }
echo "manual pages and README agree with the programs"
