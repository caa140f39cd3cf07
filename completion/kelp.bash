# bash completion for kelp-archive, kelp-update and kelp-reader.
#
# Commands and options are read from the programs' own --help, so the
# completion offers what the installed programs take. Archive operands
# complete to topic archives (*.KLP, *.klp, *.LZH), update programs (executable
# files) and directories; entry names to the entries of the archive named.

# The names of the options a --help text lists ("-y", "--yes", "--jobs").
# With "value" as the first argument only those that take a value.
_kelp_options() {
    local which=$1
    shift
    "$@" --help 2>/dev/null | awk -v which="$which" '
        /^  -/ {
            sub(/^  /, "")
            split($0, column, /  +/)
            n = split(column[1], names, /, /)
            for (i = 1; i <= n; i++) {
                k = split(names[i], word, / /)
                if (which != "value" || k > 1) print word[1]
            }
        }'
}

# The commands of kelp-archive, as its help lists them.
_kelp_archive_commands() {
    "$1" --help 2>/dev/null | awk '/^Commands:/ { c = 1; next } /^$/ { c = 0 } c { print $1 }'
}

# Topic archives, update programs and directories starting with $1.
_kelp_archive_files() {
    local f IFS=$'\n'
    for f in $(compgen -f -- "$1"); do
        if [[ -d $f || $f == *.[Kk][Ll][Pp] || $f == *.[Ll][Zz][Hh] || ( -f $f && -x $f ) ]]; then
            COMPREPLY+=("$f")
        fi
    done
}

# The entry names of archive $2 starting with $3 in any letter case, as
# kelp-archive $1 lists them (entries are named in upper case).
_kelp_entries() {
    local IFS=$'\n' name
    for name in $("$1" list -- "$2" 2>/dev/null | awk 'listed { print $1 } /^Name / { listed = 1 }'); do
        [[ ${name,,} == "${3,,}"* ]] && COMPREPLY+=("$name")
    done
}

# The value of option $1 starting with $2.
_kelp_option_value() {
    case $1 in
        -C | --collection) COMPREPLY=($(compgen -d -- "$2")) ;;
        --program) COMPREPLY=($(compgen -f -- "$2")) ;;
        --name) ;;
        --key) COMPREPLY=($(compgen -W auto -- "$2")) ;;
        --in) COMPREPLY=($(compgen -W "subject author keywords name topic text all" -- "$2")) ;;
    esac
    compopt -o filenames 2>/dev/null
}

# The words before the current one, and the current one, with "--opt=value"
# kept as one word: (program words... current) in KELP_WORDS, index in KELP_CWORD.
_kelp_words() {
    KELP_WORDS=()
    local i word joined=
    for ((i = 0; i <= COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        if [[ $word == = || ( $joined && ${#KELP_WORDS[@]} -gt 0 && ${KELP_WORDS[-1]} == *= ) ]]; then
            KELP_WORDS[-1]+=$word
        else
            KELP_WORDS+=("$word")
        fi
        [[ $word == = ]] && joined=1 || joined=
    done
    KELP_CWORD=$((${#KELP_WORDS[@]} - 1))
}

_kelp_archive() {
    COMPREPLY=()
    local program=${COMP_WORDS[0]}
    _kelp_words
    local cur=${KELP_WORDS[KELP_CWORD]}
    if ((KELP_CWORD == 1)); then
        COMPREPLY=($(compgen -W "$(_kelp_archive_commands "$program") --help --version" -- "$cur"))
        return
    fi
    local command=${KELP_WORDS[1]}
    local value_options
    value_options=$(_kelp_options value "$program" "$command")
    if [[ $cur == --*=* ]]; then
        _kelp_option_value "${cur%%=*}" "${cur#*=}"
        return
    fi
    # The operands before the current word, and whether options have ended.
    local i word operands=() ended=
    for ((i = 2; i < KELP_CWORD; i++)); do
        word=${KELP_WORDS[i]}
        if [[ $ended || $word != -?* ]]; then
            operands+=("$word")
        elif [[ $word == -- ]]; then
            ended=1
        elif [[ $word != *=* ]] && grep -qxF -- "$word" <<<"$value_options"; then
            ((i++))
            if ((i == KELP_CWORD)); then
                _kelp_option_value "$word" "$cur"
                return
            fi
        fi
    done
    if [[ ! $ended && $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$(_kelp_options all "$program" "$command")" -- "$cur"))
        return
    fi
    compopt -o filenames 2>/dev/null
    case $command in
        list | test | create | title) ((${#operands[@]} == 0)) && _kelp_archive_files "$cur" ;;
        search) _kelp_archive_files "$cur" ;;
        topics) ((${#operands[@]} == 0)) && COMPREPLY=($(compgen -d -- "$cur")) ;;
        export) ((${#operands[@]} < 2)) && COMPREPLY=($(compgen -d -- "$cur")) ;;
        extract | print | delete)
            if ((${#operands[@]} == 0)); then
                _kelp_archive_files "$cur"
            else
                _kelp_entries "$program" "${operands[0]}" "$cur"
            fi
            ;;
        add)
            if ((${#operands[@]} == 0)); then
                _kelp_archive_files "$cur"
            else
                COMPREPLY=($(compgen -f -- "$cur"))
            fi
            ;;
        build-update)
            if ((${#operands[@]} == 0)); then
                _kelp_archive_files "$cur"
            elif ((${#operands[@]} == 1)); then
                COMPREPLY=($(compgen -f -- "$cur"))
            fi
            ;;
    esac
}

_kelp_update() {
    COMPREPLY=()
    local program=${COMP_WORDS[0]}
    _kelp_words
    local cur=${KELP_WORDS[KELP_CWORD]}
    local previous=${KELP_WORDS[KELP_CWORD - 1]}
    if [[ $cur == --*=* ]]; then
        _kelp_option_value "${cur%%=*}" "${cur#*=}"
    elif [[ $previous == -?* ]] && grep -qxF -- "$previous" <<<"$(_kelp_options value "$program")"; then
        _kelp_option_value "$previous" "$cur"
    else
        COMPREPLY=($(compgen -W "$(_kelp_options all "$program")" -- "$cur"))
    fi
}

# kelp-reader: its options, a day after --new-since, and a directory.
_kelp_reader() {
    COMPREPLY=()
    local program=${COMP_WORDS[0]}
    _kelp_words
    local cur=${KELP_WORDS[KELP_CWORD]}
    local previous=${KELP_WORDS[KELP_CWORD - 1]}
    if [[ $cur == --new-since=* || $previous == --new-since ]]; then
        COMPREPLY=($(compgen -W "$(date +%Y-%m-01 2>/dev/null)" -- "${cur#--new-since=}"))
    elif [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$(_kelp_options all "$program")" -- "$cur"))
    else
        compopt -o filenames 2>/dev/null
        COMPREPLY=($(compgen -d -- "$cur"))
    fi
}

complete -F _kelp_archive kelp-archive
complete -F _kelp_update kelp-update
complete -F _kelp_reader kelp-reader
