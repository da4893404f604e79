#!/usr/bin/env bash
# The bash completion and the man page are in step with the program: every command, operation and
# setting that quarn knows is offered, each name quoted as the line needs it, and every command
# has its part of quarn(1).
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
worlds="$XDG_DATA_HOME/mcpelauncher/games/com.mojang/minecraftWorlds"
printf 'Sky Farm' >"$worlds/w1/levelname.txt"
# Twins, and a name that holds characters where the shell splits its completion words.
mkdir -p "$worlds/AAAAAAAAAAA=" "$worlds/BBBBBBBBBBB=" "$worlds/w4"
printf 'Survival' >"$worlds/AAAAAAAAAAA=/levelname.txt"
printf 'Survival' >"$worlds/BBBBBBBBBBB=/levelname.txt"
printf 'Before Nether: portal=v2' >"$worlds/w4/levelname.txt"
for snapshot in "Sky Farm_2024_01_05_134502" "Sky Farm_2024_01_04_080000" "Sky's Edge_2024_01_03_080000" \
                'Cost $5 "x"_2024_01_02_080000' "Plain_2024_01_01_080000"; do
    mkdir -p "$HOME/Documents/World_Backup/$snapshot"
done
# shellcheck source=/dev/null
source "$completion"

fail() { echo "FAILED: $*" >&2; exit 1; }
# The completions offered for a command line whose last word is being typed.
complete_line() {
    unset COMP_LINE COMP_POINT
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
offers 'Sky\ Farm' quarn backup ""
offers --channel quarn watch 'Sky\ Farm' --
offers 'Sky\ Farm_2024_01_05_134502' quarn restore ""
offers 'Sky\ Farm_2024_01_05_134502' quarn verify ""

# The completions exactly, as the shell calls for them when Tab is pressed at the end of LINE:
# COMP_LINE, COMP_POINT, COMP_WORDS and COMP_CWORD set, and the part of the word that the shell
# replaces as the second argument (WORD: the last word, without an opening quote, unless given:
# the shell's own for a word with blanks in it, or a ":" or "=" outside quotes).
replies() {  # replies LINE [--word WORD] [-- EXPECTED...]
    local line="$1" word offered expected
    shift
    read -ra COMP_WORDS <<<"$line"
    [[ "$line" == *" " ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    word="${COMP_WORDS[COMP_CWORD]}"
    word="${word#[\'\"]}"
    if [[ "${1:-}" == --word ]]; then word="$2"; shift 2; fi
    [[ "${1:-}" == -- ]] && shift
    COMP_LINE="$line" COMP_POINT=${#line}
    COMPREPLY=()
    _quarn quarn "$word" "${COMP_WORDS[COMP_CWORD - 1]}" || true  # its status tells nothing
    offered="$(printf '[%s]' "${COMPREPLY[@]}")"
    expected="$(printf '[%s]' "$@")"
    [[ "$offered" == "$expected" ]] || fail "'$line' (word '$word') offers $offered, not $expected"
}
# Names with spaces are escaped, or go inside the quote begun; every command that takes a
# snapshot completes one.
replies 'quarn verify Sky' -- 'Sky\ Farm_2024_01_05_134502' 'Sky\ Farm_2024_01_04_080000' "Sky\\'s\\ Edge_2024_01_03_080000"
replies 'quarn verify Sky\ F' --word 'Sky\ F' -- 'Sky\ Farm_2024_01_05_134502' 'Sky\ Farm_2024_01_04_080000'
replies "quarn verify 'Sky F" --word 'Sky F' -- 'Sky Farm_2024_01_05_134502' 'Sky Farm_2024_01_04_080000'
replies 'quarn verify "Sky F' --word 'Sky F' -- 'Sky Farm_2024_01_05_134502' 'Sky Farm_2024_01_04_080000'
replies "quarn verify 'Sky'" -- "Sky'\\''s Edge_2024_01_03_080000"
replies 'quarn verify "Cost' -- 'Cost \$5 \"x\"_2024_01_02_080000'
replies 'quarn verify Cost' -- 'Cost\ \$5\ \"x\"_2024_01_02_080000'
replies 'quarn verify Cost\ \$5\ \"' --word 'Cost\ \$5\ \"' -- 'Cost\ \$5\ \"x\"_2024_01_02_080000'
for command in delete verify restore rename export pin unpin push; do
    replies "quarn $command Pl" -- Plain_2024_01_01_080000
    replies "quarn --json $command Pl" -- Plain_2024_01_01_080000
done
replies 'quarn restore --anyway Pl' -- Plain_2024_01_01_080000
replies 'quarn restore -- Pl' -- Plain_2024_01_01_080000
replies 'quarn restore Plain_2024_01_01_080000 ' --
replies 'quarn rename Plain_2024_01_01_080000 Pl' --
replies 'quarn restore --a' -- --as-new-world --anyway
replies 'quarn delete Plain_2024_01_01_080000 --f' -- --for-good
replies 'quarn snapshots --n' -- --names
# Worlds by the names that backup takes: twins told apart, a name with ":" and "=" whole.
replies 'quarn backup Surv' -- Survival 'Survival\ \(BBBB\)'
replies 'quarn backup Survival\ \(' --word 'Survival\ \(' -- 'Survival\ \(BBBB\)'
replies 'quarn watch --channel abc Surv' -- Survival 'Survival\ \(BBBB\)'
replies 'quarn backup --channel ' --
replies 'quarn backup Sky\ Farm --c' -- --channel
replies 'quarn backup Bef' -- 'Before\ Nether:\ portal=v2'
replies 'quarn backup Before\ Nether:\ p' --word '\ p' -- '\ portal=v2'
replies 'quarn backup Before\ Nether:\ portal=' --word '' -- 'v2'
replies "quarn backup 'Before Nether: p" --word 'Before Nether: p' -- 'Before Nether: portal=v2'
replies 'quarn worlds ' -- folders add remove
replies 'quarn remote ' -- add list remove snapshots
replies 'quarn settings set theme l' -- light
echo "completion and man page list every command, operation and setting"
