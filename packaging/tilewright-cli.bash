# bash completion for tilewright-cli
# The commands come from the program's own --help, so new commands complete without editing this file.

_tilewright_cli() {
    local cur prev words cword
    _init_completion || return

    case $prev in
        --device)
            _filedir -d
            return
            ;;
        --settle-ms)
            return
            ;;
    esac

    local -a globals=(--device --settle-ms --yes --dry-run --help --version)
    local -a typed=()
    local i
    for ((i = 1; i < cword; i++)); do
        case ${words[i]} in
            --device | --settle-ms) ((i++)) ;;
            -*) ;;
            *) typed+=("${words[i]}") ;;
        esac
    done

    local help
    help=$("${words[0]}" --help 2>/dev/null) || return
    local -a lines
    mapfile -t lines < <(sed -n 's/^  tilewright-cli //p' <<<"$help")

    local prefix="${typed[*]}"
    local -a next=() options=()
    local line path word
    for line in "${lines[@]}"; do
        # A command path is the words before the first argument placeholder or option.
        path=""
        for word in $line; do
            case $word in
                [a-z]*) path+="${path:+ }$word" ;;
                *) break ;;
            esac
        done
        if [[ -z $prefix ]]; then
            next+=("${path%% *}")
        elif [[ $path == "$prefix" ]]; then
            options+=($(grep -o -- '--[a-z-]*' <<<"$line"))
        elif [[ $path == "$prefix "* ]]; then
            word=${path#"$prefix "}
            next+=("${word%% *}")
        fi
    done

    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "${options[*]} ${globals[*]}" -- "$cur"))
    elif ((${#next[@]})); then
        COMPREPLY=($(compgen -W "$(printf '%s\n' "${next[@]}" | sort -u)" -- "$cur"))
    else
        _filedir
    fi
} && complete -F _tilewright_cli tilewright-cli
