# bash completion for halvet: options, commands, and the section and key names of FILE.

# The names halvet prints, one a line, that begin with the word being completed; FILE read in the
# grammar that the line's --dialect or --exact asks for.
_halvet_names() {
    local name
    while IFS= read -r name; do
        [[ $name == "$cur"* ]] && COMPREPLY+=("$(printf '%q' "$name")")
    done < <(halvet --wait 0 "${grammar[@]}" -- "$@" 2>/dev/null)
}

_halvet() {
    local cur prev words cword
    _init_completion -n = || return

    local options="--help --version --exact --dialect --ignore-case --first --wait --threads --check
        --diff --exit-code --uncomment --missing-ok --existing --format= --prefix --skip-invalid --type=
        --all --value-pattern --fixed-value --backup --shared"
    local commands="sections keys count get get-all list dialect set add delete merge lock"
    local dialects="python git systemd desktop php mysql samba windows generic common exact"

    # Where the word stands: among the options, at FILE, at the command, or at operand n.
    local i word file="" command="" optionsEnded="" droppedAfterCommand="" operands=() first=0
    local grammar=()
    for ((i = 1; i < cword; i++)); do
        word=${words[i]}
        if [[ -z $file ]]; then
            if [[ -z $optionsEnded && $word == -- ]]; then
                optionsEnded=1
            elif [[ -z $optionsEnded && $word == -?* ]]; then
                case $word in
                    --exact | --dialect=*) grammar=("$word") ;;
                    --dialect) ((i + 1 < cword)) && grammar=(--dialect "${words[i + 1]}") ;;
                esac
                [[ $word == --wait || $word == --threads || $word == --format || $word == --type ||
                    $word == --prefix || $word == --value-pattern || $word == --dialect ]] && ((i++))
            else
                file=$word
            fi
        elif [[ -z $command ]]; then
            command=$word
        elif [[ $word == -- && ${#operands[@]} -eq 0 && -z $droppedAfterCommand ]]; then
            droppedAfterCommand=1
        else
            ((${#operands[@]})) || first=$i
            operands+=("$word")
        fi
    done

    if [[ -z $file ]]; then
        case $prev in
            --wait | --threads | --prefix | --value-pattern) return ;;
            --format)
                COMPREPLY=($(compgen -W "ini sh json" -- "$cur"))
                return
                ;;
            --type)
                COMPREPLY=($(compgen -W "bool int float" -- "$cur"))
                return
                ;;
            --dialect)
                COMPREPLY=($(compgen -W "$dialects" -- "$cur"))
                return
                ;;
        esac
        if [[ -z $optionsEnded && $cur == --format=* ]]; then
            COMPREPLY=($(compgen -W "ini sh json" -- "${cur#--format=}"))
            return
        fi
        if [[ -z $optionsEnded && $cur == --type=* ]]; then
            COMPREPLY=($(compgen -W "bool int float" -- "${cur#--type=}"))
            return
        fi
        if [[ -z $optionsEnded && $cur == --dialect=* ]]; then
            COMPREPLY=($(compgen -W "$dialects" -- "${cur#--dialect=}"))
            return
        fi
        if [[ -z $optionsEnded && $cur == -* ]]; then
            COMPREPLY=($(compgen -W "$options" -- "$cur"))
            [[ ${COMPREPLY-} == *= ]] && compopt -o nospace
            return
        fi
        _filedir
        return
    fi
    if [[ -z $command ]]; then
        COMPREPLY=($(compgen -W "$commands" -- "$cur"))
        return
    fi

    local n=${#operands[@]}
    # lock runs a command: completed as that command's own line.
    if [[ $command == lock ]]; then
        ((n == 0)) && first=$cword
        _command_offset "$first"
        return
    fi
    local section=${operands[0]-}
    [[ -n $section ]] && section=$(dequote "$section")
    file=$(dequote "$file")
    case $command in
        keys | count | list | merge)
            ((n == 0)) && _halvet_names "$file" sections
            ;;
        get | get-all)
            if ((n == 0)); then
                _halvet_names "$file" sections
            elif ((n == 1)); then
                _halvet_names "$file" keys "$section"
            fi
            ;;
        set | add)
            # SECTION, then KEY VALUE pairs: a key at every odd place.
            if ((n == 0)); then
                _halvet_names "$file" sections
            elif ((n % 2 == 1)); then
                _halvet_names "$file" keys "$section"
            fi
            ;;
        delete)
            if ((n == 0)); then
                _halvet_names "$file" sections
            else
                _halvet_names "$file" keys "$section"
            fi
            ;;
    esac
} &&
    complete -F _halvet halvet
