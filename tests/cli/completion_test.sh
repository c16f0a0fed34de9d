#!/usr/bin/env bash
# The bash completion: options, commands, and the section and key names of FILE, as bash would
# offer them. Usage: completion_test.sh COMPLETION_SCRIPT FOLDER_OF_HALVET
set -u
completion=$1
PATH=$(cd "$2" && pwd):$PATH
completion=$(cd "$(dirname "$completion")" && pwd)/$(basename "$completion")

for framework in /usr/share/bash-completion/bash_completion /etc/bash_completion; do
    [ -f "$framework" ] && { source "$framework"; break; }
done
type _init_completion >/dev/null 2>&1 || { echo "bash-completion is not installed"; exit 1; }
source "$completion"
complete -p halvet >/dev/null || { echo "no completion registered for halvet"; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
printf '; c\n[server]\nport=1\nhost=h\n[my server]\nname=x\n' > app.ini

failures=0
# Completes the line (the word being completed is its last, empty after a blank) and compares
# the offers, sorted, with the expected ones.
expect() {
    local line=$1 expected=$2
    COMP_LINE=$line
    COMP_POINT=${#line}
    # Split at blanks as bash does: a backslash keeps a blank in its word, and stays there.
    read -ra COMP_WORDS <<< "${line//\\ /$'\x01'}"
    COMP_WORDS=("${COMP_WORDS[@]//$'\x01'/\\ }")
    [[ $line == *" " ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    _halvet halvet "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    local got=""
    ((${#COMPREPLY[@]})) && got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ')
    if [[ "$got" != "$expected" ]]; then
        echo "FAIL: '$line' offered '$got', expected '$expected'"
        failures=$((failures + 1))
    fi
}

expect "halvet --ch" "--check "
expect "halvet --exi" "--existing --exit-code "
expect "halvet --exit" "--exit-code "
expect "halvet --e" "--exact --existing --exit-code "
expect "halvet --di" "--dialect --diff "
expect "halvet --dialect " "common desktop exact generic git mysql php python samba systemd windows "
expect "halvet --dialect p" "php python "
expect "halvet --dialect=s" "samba systemd "
expect "halvet --dialect git app.ini get " "my\\ server server "
# The names as the dialect asked for reads them: the exact grammar keeps the blanks of "k = v".
printf '[s]\nk = v\n' > blanks.ini
expect "halvet blanks.ini get s " "k "
expect "halvet --exact blanks.ini get s " "k\\  "
expect "halvet --dialect exact blanks.ini get s " "k\\  "
expect "halvet --dialect=exact blanks.ini get s " "k\\  "
expect "halvet app.ini di" "dialect "
expect "halvet app.ini dialect " ""
expect "halvet --format=" "ini json sh "
expect "halvet --format j" "json "
expect "halvet --type=" "bool float int "
expect "halvet --type i" "int "
expect "halvet --type int app.ini get " "my\\ server server "
expect "halvet app." "app.ini "
expect "halvet app.ini " "add count delete dialect get get-all keys list lock merge sections set "
expect "halvet app.ini get" "get get-all "
expect "halvet app.ini get " "my\\ server server "
expect "halvet app.ini keys my" "my\\ server "
expect "halvet app.ini get server " "host port "
expect "halvet app.ini get my\\ server " "name "
expect "halvet app.ini get server port " ""
expect "halvet app.ini set server p" "port "
expect "halvet --sh" "--shared "
expect "halvet app.ini lo" "lock "
expect "halvet app.ini lock -- halve" "halvet "
expect "halvet app.ini lock halve" "halvet "
expect "halvet app.ini lock -- halvet app.ini get " "my\\ server server "
expect "halvet app.ini lock -- halvet app.ini get server " "host port "
expect "halvet app.ini set server port " ""
expect "halvet app.ini set server port 1 h" "host "
expect "halvet app.ini delete server port " "host port "
expect "halvet app.ini add server p" "port "
expect "halvet app.ini add server port 1 h" "host "
expect "halvet --value-pattern " ""
expect "halvet --value-pattern x app.ini get-all " "my\\ server server "
expect "halvet --fi" "--first --fixed-value "
expect "halvet app.ini get -- server " "host port "
expect "halvet -- app.ini count " "my\\ server server "
expect "halvet --wait 2 --format=sh app.ini list " "my\\ server server "
expect "halvet --format=sh --prefix " ""
expect "halvet --format=sh --prefix P app.ini list " "my\\ server server "
expect "halvet --sk" "--skip-invalid "
expect "halvet missing.ini get " ""

# Every option of the help is offered.
help_options=$(halvet --help | grep -oE '^  (-h, )?--[a-z-]+' | grep -oE -- '--[a-z-]+' | sort | tr '\n' ' ')
COMP_LINE="halvet --" COMP_POINT=9 COMP_WORDS=(halvet --) COMP_CWORD=1 COMPREPLY=()
_halvet halvet -- halvet
offered=$(printf '%s\n' "${COMPREPLY[@]%=}" | sort | tr '\n' ' ')
if [[ "$offered" != "$help_options" ]]; then
    echo "FAIL: options offered '$offered', the help lists '$help_options'"
    failures=$((failures + 1))
fi

[ "$failures" -eq 0 ] && echo "all completions as expected"
exit "$failures"
