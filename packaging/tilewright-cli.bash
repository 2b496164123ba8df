# bash completion for tilewright-cli
# The commands, their arguments and options come from the program's own
# command table (--list-commands), so new commands complete without editing
# this file. Tab names, item keys and theme names come from the device.

# What a command of the device prints, for the lists below; nothing when
# there is no device yet (a completion must not create the demo device).
_tilewright_cli_ask() {
    local program=$1 device=$2
    shift 2
    local -a args=(--settle-ms 0)
    if [[ -n $device ]]; then
        args+=(--device "$device")
    elif [[ ! -d ${XDG_DATA_HOME:-$HOME/.local/share}/tilewright/device ]]; then
        return
    fi
    "$program" "${args[@]}" "$@" 2>/dev/null
}

# What `show` prints of the device the command line names: "tabs", "items"
# or "themes", one per line.
_tilewright_cli_device_names() {
    local which=$1
    _tilewright_cli_ask "$2" "$3" show | awk -v which="$which" '
        /^Tabs:/ { section = "tabs"; next }
        /^Home items:/ { section = "items"; next }
        /^Themes:/ { section = "themes"; next }
        /^[^ ]/ { section = ""; next }
        section == which && which == "themes" { sub(/^  /, ""); sub(/  [^ ].*$/, ""); print; next }
        section == which { sub(/^  \[.\] /, ""); print }'
}

# Offers the words on standard input, one a line, that start with what is
# typed, quoted for the shell: a theme named "Mein Design" goes in as
# Mein\ Design. The words in the array named by $1 (already given) are left
# out.
_tilewright_cli_offer() {
    local -n _skip=$1
    local typed=$cur word _given
    # What is typed may itself be quoted: Mein\ D, 'Mein D or "Mein D.
    case $typed in
        \'*) typed=${typed#\'} ;;
        \"*) typed=${typed#\"} ;;
        *) typed=${typed//\\/} ;;
    esac
    COMPREPLY=()
    while IFS= read -r word; do
        [[ -n $word && $word == "$typed"* ]] || continue
        for _given in "${_skip[@]}"; do
            [[ $_given == "$word" ]] && continue 2
        done
        COMPREPLY+=("$(printf '%q' "$word")")
    done
}

_tilewright_cli() {
    local cur prev words cword split
    # -s: --fit=c completes as --fit c would.
    _init_completion -s || return
    local -a none=()

    local device="" i
    for ((i = 1; i < cword; i++)); do
        case ${words[i]} in
            --device) device=${words[i + 1]} ;;
            --device=*) device=${words[i]#--device=} ;;
        esac
    done
    device=${device/#\~/$HOME}

    case $prev in
        --to)
            # undo --to and redo --to take a step number: one in effect for
            # undo, one undone for redo; device import --to a folder.
            local which=""
            [[ " ${words[*]:1:cword-1} " == *" undo "* ]] && which="in effect"
            [[ " ${words[*]:1:cword-1} " == *" redo "* ]] && which="undone"
            if [[ -n $which ]]; then
                _tilewright_cli_offer none < <(_tilewright_cli_ask "${words[0]}" "$device" history |
                    awk -F'\t' -v which="$which" '$3 == which { print $1 }')
                return
            fi
            _filedir -d
            return
            ;;
        --device | --files | --out)
            _filedir -d
            return
            ;;
        --host)
            # themes gallery takes archives and folders; themes import/check
            # take --host as a flag before their FILE.
            if [[ " ${words[*]:1:cword-1} " == *" gallery "* ]]; then
                _filedir '@(zip|vlrct)'
                return
            fi
            ;;
        --registry)
            _filedir reg
            return
            ;;
        --png)
            _filedir png
            return
            ;;
        --from)
            _filedir '@(png|jpg|jpeg|PNG|JPG|JPEG)'
            return
            ;;
        --fit)
            COMPREPLY=($(compgen -W "cover contain stretch" -- "$cur"))
            return
            ;;
        --face)
            _tilewright_cli_offer none < <(
                printf 'default\n'
                _tilewright_cli_ask "${words[0]}" "$device" font faces
            )
            return
            ;;
        --settle-ms | --name | --label | --size | --color | --scale | --image | --command)
            return
            ;;
        --align)
            COMPREPLY=($(compgen -W "left center right default" -- "$cur"))
            return
            ;;
        --bold | --italic | --hide-network-name)
            COMPREPLY=($(compgen -W "yes no" -- "$cur"))
            return
            ;;
        --theme)
            _tilewright_cli_offer none < <(_tilewright_cli_device_names themes "${words[0]}" "$device")
            return
            ;;
    esac
    # An option given as --option=value that is not one of the above takes
    # nothing to complete.
    [[ $split == true ]] && return

    local -a globals=(--device --settle-ms --yes --dry-run --help --version)
    local -a typed=()
    for ((i = 1; i < cword; i++)); do
        case ${words[i]} in
            --device | --settle-ms | --face | --size | --color | --align | --bold | --italic | --name | \
                --image | --hide-network-name | --label | --command | --registry | --files | --to | --out | \
                --theme | --scale | --png | --from | --fit)
                ((i++))
                ;;
            -*) ;;
            *) typed+=("${words[i]}") ;;
        esac
    done

    local table
    table=$("${words[0]}" --list-commands 2>/dev/null) || return
    local -a rows
    mapfile -t rows <<<"$table"

    # The command is the longest path the typed words start with; the words
    # after it are its arguments.
    local typedLine=" ${typed[*]} " row path args command="" commandArgs=""
    local -a next=()
    for row in "${rows[@]}"; do
        path=${row%%$'\t'*}
        args=${row#*$'\t'}
        args=${args%%$'\t'*}
        if [[ $typedLine == " $path "* && ${#path} -gt ${#command} ]]; then
            command=$path
            commandArgs=$args
        fi
    done
    if [[ -z $command ]]; then
        local prefix="${typed[*]}"
        for row in "${rows[@]}"; do
            path=${row%%$'\t'*}
            if [[ -z $prefix ]]; then
                next+=("${path%% *}")
            elif [[ $path == "$prefix "* ]]; then
                path=${path#"$prefix "}
                next+=("${path%% *}")
            fi
        done
    fi

    if [[ $cur == -* ]]; then
        local -a options=()
        [[ -n $command ]] && options=($(grep -o -- '--[a-z-]*' <<<"$commandArgs" | sort -u))
        COMPREPLY=($(compgen -W "${options[*]} ${globals[*]}" -- "$cur"))
        return
    fi
    if ((${#next[@]})); then
        COMPREPLY=($(compgen -W "$(printf '%s\n' "${next[@]}" | sort -u)" -- "$cur"))
        return
    fi

    # The command's arguments.
    local -a given=()
    read -ra given <<<"${typedLine# $command }"
    local IFS=$'\n'
    case $command in
        "tabs order" | "tabs show" | "tabs hide")
            _tilewright_cli_offer given < <(_tilewright_cli_device_names tabs "${words[0]}" "$device")
            ;;
        "items show" | "items hide")
            _tilewright_cli_offer given < <(grep -o 'KEY: [A-Z0-9 ]*' <<<"$table" | tr ' ' '\n' | grep -v '^KEY:$')
            ;;
        "themes apply" | "themes remove")
            ((${#given[@]} == 0)) &&
                _tilewright_cli_offer none < <(_tilewright_cli_device_names themes "${words[0]}" "$device")
            ;;
        "font set" | "font default")
            if ((${#given[@]} == 0)); then
                _tilewright_cli_offer none < <(
                    seq 1 17
                    [[ $command == "font default" ]] && printf 'all\n'
                )
            fi
            ;;
        "pictures set")
            ((${#given[@]} == 0)) &&
                _tilewright_cli_offer none < <(_tilewright_cli_ask "${words[0]}" "$device" pictures list | cut -f1)
            ;;
        "launcher set")
            if ((${#given[@]} == 0)); then
                COMPREPLY=($(compgen -W $'3\n4\n5' -- "$cur"))
            elif ((${#given[@]} == 1)); then
                COMPREPLY=($(compgen -W $'3\n6\n9' -- "$cur"))
            fi
            ;;
        "softkey set")
            ((${#given[@]} == 0)) && COMPREPLY=($(compgen -W $'1\n2' -- "$cur"))
            ;;
        "batch" | "themes check" | "themes import")
            _filedir
            ;;
    esac
} && complete -F _tilewright_cli tilewright-cli
