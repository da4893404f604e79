#!/usr/bin/env bash
# The bash completion and the man page are in step with the program: every command, operation and
# setting that quarn knows is offered, and every command has its part of quarn(1).
# Usage: completion_and_man_posix.sh QUARN COMPLETION_FILE MAN_PAGE
set -euo pipefail
quarn="$1" completion="$2" man_page="$3"
sandbox="$(mktemp -d)"
trap 'rm -rf "$sandbox"' EXIT
export HOME="$sandbox/home" XDG_CONFIG_HOME="$sandbox/home/.config" XDG_DATA_HOME="$sandbox/home/.local/share"
unset LOCALAPPDATA APPDATA
mkdir -p "$sandbox/bin" "$XDG_DATA_HOME/mcpelauncher/games/com.mojang/minecraftWorlds/w1"
ln -s "$(realpath "$quarn")" "$sandbox/bin/quarn"
export PATH="$sandbox/bin:$PATH"
printf 'Sky Farm' >"$XDG_DATA_HOME/mcpelauncher/games/com.mojang/minecraftWorlds/w1/levelname.txt"
mkdir -p "$HOME/Documents/World_Backup/Sky Farm_2024_01_05_134502"
# shellcheck source=/dev/null
source "$completion"

fail() { echo "FAILED: $*" >&2; exit 1; }
# The completions offered for a command line whose last word is being typed.
complete_line() {
    COMP_WORDS=("$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    _quarn
    printf '%s\n' "${COMPREPLY[@]}"
}
offers() {  # offers WORD COMMAND-LINE...
    local word="$1" offered
    shift
    # Read whole first: grep -q would stop reading early, and pipefail take the writer's SIGPIPE for a failure.
    offered="$(complete_line "$@")"
    grep -qxF -- "$word" <<<"$offered" || fail "'$*' does not offer '$word': $(tr '\n' ' ' <<<"$offered")"
}

commands="$(quarn --help | sed -n '/^Commands:/,/^$/s/^  \([a-z]\+\).*/\1/p')"
[ "$(wc -l <<<"$commands")" -ge 11 ] || fail "commands listed: $commands"
for command in $commands; do
    offers "$command" quarn ""
    offers "$command" quarn help ""
    grep -qF ".SS \"quarn $command\"" "$man_page" || fail "quarn(1) has no part for $command"
done
for option in --json --help --version; do offers "$option" quarn ""; done
for operation in $(quarn call --help | sed -n '/^Operations:/,/^$/s/^  \([a-z_]\+\).*/\1/p'); do
    offers "$operation" quarn call ""
done
offers trigger_backup quarn call ""
offers verify_snapshot quarn call ""
for key in channel_id auto_pilot theme ignore_launches smart_storage target_world custom_path \
           analytics_playtime_sec analytics_saves; do
    offers "$key" quarn settings set ""
    offers "$key" quarn settings get ""
done
offers 5 quarn settings set smart_storage ""
offers light quarn settings set theme ""
offers false quarn settings set auto_pilot ""
offers --force quarn settings set smart_storage 3 ""
offers "Sky Farm" quarn backup ""
offers --channel quarn watch "Sky Farm" ""
offers "Sky Farm_2024_01_05_134502" quarn restore ""
offers "Sky Farm_2024_01_05_134502" quarn verify ""
echo "completion and man page list every command, operation and setting"
