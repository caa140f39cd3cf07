#!/usr/bin/env bash
# The install tree: cmake --install of the build into a fresh prefix puts
# the programs, the manual pages and the bash completion in their places;
# the programs run from there, the pages render without a warning, and the
# completion loads in bash and completes commands, options, archive names
# and entry names.
# Usage: install_test.sh BUILD_DIR
set -uo pipefail
build=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

prefix=$tmp/prefix
cmake --install "$build" --prefix "$prefix" >"$tmp/install.log" 2>&1 || {
  cat "$tmp/install.log"
  fail "cmake --install failed"
  exit 1
}

# Files in place, programs executable, the rest not.
for program in kelp-update kelp-archive kelp-reader; do
  [ -f "$prefix/bin/$program" ] && [ -x "$prefix/bin/$program" ] || fail "bin/$program is no executable file"
  page=$prefix/share/man/man1/$program.1
  [ -f "$page" ] && [ ! -x "$page" ] || fail "share/man/man1/$program.1 missing or executable"
  completion=$prefix/share/bash-completion/completions/$program
  [ -f "$completion" ] && [ ! -x "$completion" ] || fail "completion for $program missing or executable"
done
unexpected=$(cd "$prefix" 2>/dev/null && find . -type f | sort | grep -vxF -e ./bin/kelp-update -e ./bin/kelp-archive \
  -e ./bin/kelp-reader -e ./share/man/man1/kelp-reader.1 -e ./share/bash-completion/completions/kelp-reader \
  -e ./share/man/man1/kelp-update.1 -e ./share/man/man1/kelp-archive.1 \
  -e ./share/bash-completion/completions/kelp-update -e ./share/bash-completion/completions/kelp-archive)
[ -z "$unexpected" ] || fail "installed beyond the programs, pages and completion: $unexpected"
[ "$failures" -eq 0 ] || { echo "$failures failure(s); the rest needs the files"; exit 1; }

# The installed programs run from PATH; build-update finds the kelp-update beside it.
export PATH="$prefix/bin:$PATH"
cd "$tmp"
printf 'program one;\r\nbegin\r\nend.\r\n\032' >0001.PAS
kelp-archive add new.klp 0001.PAS --topic CRC.KLP --subject "Table CRC" >/dev/null || fail "installed kelp-archive add"
kelp-archive build-update new.klp kelp9708 >/dev/null || fail "installed build-update without --program"
mkdir -p collect
./kelp9708 --collection collect >"$tmp/run.out" 2>&1 || fail "the built update: $(cat "$tmp/run.out")"
grep -q "1 entry installed" "$tmp/run.out" || fail "the built update installed nothing: $(cat "$tmp/run.out")"

# man -l renders each page, without a warning.
for program in kelp-update kelp-archive kelp-reader; do
  page=$prefix/share/man/man1/$program.1
  out=$(MANWIDTH=80 man --warnings -l "$page" 2>"$tmp/man.err")
  [ -s "$tmp/man.err" ] && fail "man --warnings -l $program.1: $(cat "$tmp/man.err")"
  grep -q "^SYNOPSIS" <<<"$out" || fail "man -l $program.1 shows no SYNOPSIS"
  MANPATH=$prefix/share/man man -w "$program" >/dev/null 2>&1 || fail "man finds no $program under the prefix"
done

# The completion: loaded in a bash with bash-completion, as a user's shell does.
mkdir completing
cp kelp9708 new.klp completing/
cd completing
cp new.klp SORTING.KLP
cp new.klp lower.klp
: >notes.txt
mkdir -p subdir
complete_line() {
  # Completes the words given (the last one being completed) in a fresh bash;
  # prints the candidates, one a line, sorted.
  bash --norc --noprofile -c '
    source /usr/share/bash-completion/bash_completion 2>/dev/null
    source "$1"
    shift
    COMP_WORDS=("$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE="$*"
    COMP_POINT=${#COMP_LINE}
    spec=$(complete -p "$1")
    function=${spec#*-F }
    function=${function%% *}
    "$function" "$1" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
    printf "%s\n" "${COMPREPLY[@]}" | sort
  ' bash "$prefix/share/bash-completion/completions/$1" "$@"
}
expect() {
  local want=$1
  shift
  local got
  got=$(complete_line "$@" | paste -sd' ')
  [ "$got" = "$want" ] || fail "completing '$*': got '$got', want '$want'"
}
expect "list" kelp-archive li
expect "build-update" kelp-archive bu
expect "--json" kelp-archive list --js
expect "--jobs" kelp-archive add x.klp --jo
expect "--quiet" kelp-archive test --qu
expect "SORTING.KLP kelp9708 lower.klp new.klp subdir" kelp-archive list ""
expect "SORTING.KLP" kelp-archive extract -C subdir S
expect "0001.PAS" kelp-archive print SORTING.KLP ""
expect "0001.PAS" kelp-archive print SORTING.KLP 0001.p
expect "subdir" kelp-archive export s
expect "subdir" kelp-archive extract SORTING.KLP -C s
expect "subject" kelp-archive search . sort --in su
expect "--collection" kelp-update --col
expect "--allow-shared --collection --dry-run --help --json --lock-timeout --version --yes -h -n -y" kelp-update -
expect "--dry-run" kelp-update --dry
expect "subdir" kelp-update --collection su
expect "" kelp-update --lock-timeout ""
# "--opt=value": bash hands the '=' over as a word of its own.
expect "subdir" kelp-update --collection = su
expect "subject" kelp-archive search . sort --in = su
expect "0001.PAS" kelp-archive extract -C subdir SORTING.KLP 0
expect "--help --new-since --version -h" kelp-reader -
expect "--new-since" kelp-reader --new
expect "subdir" kelp-reader su
expect "subdir" kelp-reader --new-since 1997-08-01 su

[ "$failures" -eq 0 ] || { echo "$failures failure(s)"; exit 1; }
echo "install tree OK"
