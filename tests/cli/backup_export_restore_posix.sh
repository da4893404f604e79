#!/usr/bin/env bash
# backup, then export, then restore, chained as a script chains them: through the names they print.
# Usage: backup_export_restore_posix.sh QUARN
set -euo pipefail
quarn="$1"
sandbox="$(mktemp -d)"
trap 'rm -rf "$sandbox"' EXIT
export HOME="$sandbox/home" XDG_CONFIG_HOME="$sandbox/home/.config" XDG_DATA_HOME="$sandbox/home/.local/share"
unset LOCALAPPDATA APPDATA NO_COLOR
world="$XDG_DATA_HOME/mcpelauncher/games/com.mojang/minecraftWorlds/w1"
backups="$HOME/Documents/World_Backup"
mkdir -p "$world/db"
printf 'Chain World' >"$world/levelname.txt"
printf 'first' >"$world/level.dat"
printf 'MANIFEST-000002\n' >"$world/db/CURRENT"

fail() { echo "FAILED: $*" >&2; exit 1; }

snapshot="$("$quarn" backup "Chain World" 2>"$sandbox/backup.err")"
[[ "$snapshot" == "Chain World_20"* ]] || fail "backup printed '$snapshot'"
[ -d "$backups/$snapshot" ] || fail "no folder $backups/$snapshot"
grep -qx 'Snapshot Saved!' "$sandbox/backup.err" || fail "backup's status lines: $(cat "$sandbox/backup.err")"

file="$("$quarn" export "$snapshot" 2>/dev/null)"
[ "$file" = "$backups/$snapshot.mcworld" ] || fail "export printed '$file'"
[ "$(unzip -p "$file" level.dat)" = first ] || fail "the export does not hold the world"

printf 'played on' >"$world/level.dat"
# The world here is no whole one (its database has no manifest): restored all the same.
report="$("$quarn" restore --anyway "$snapshot" 2>/dev/null)"
field() { sed -n "s/^$1: //p" <<<"$report"; }
[ "$(field restored)" = "$snapshot" ] || fail "restore reported: $report"
[ "$(field world)" = "Chain World" ] || fail "restore reported: $report"
[ "$(field folder)" = "$world" ] || fail "restore reported: $report"
[ "$(field replaced)" = kept ] || fail "restore reported: $report"
[ "$(cat "$world/level.dat")" = first ] || fail "the world was not put back"
# The world it replaced is a snapshot of its own, which the next command takes by the printed name.
[ "$(cat "$backups/$(field 'kept as')/level.dat")" = 'played on' ] || fail "restore reported: $report"

# The same road with --json: each command's result event names what the next one takes.
json_result() { python3 -c 'import json,sys
for line in sys.stdin:
    event = json.loads(line)
    if "result" in event: print(event["result"][sys.argv[1]])' "$1"; }
second="$("$quarn" --json backup "Chain World" | json_result name)"
[ -n "$second" ] && [ "$second" != "$snapshot" ] || fail "the second backup printed '$second'"
path="$("$quarn" --json export "$second" | json_result path)"
[ -f "$path" ] || fail "no export at '$path'"
[ "$("$quarn" --json restore --anyway "$second" | json_result folder)" = "$world" ] || fail "the JSON restore"

# A name that matches nothing: exit 1, nothing on standard output, what to do on standard error.
set +e
out="$("$quarn" restore "No such snapshot" 2>"$sandbox/restore.err")"
status=$?
set -e
[ "$status" = 1 ] && [ -z "$out" ] || fail "a missing snapshot: exit $status, printed '$out'"
grep -q "'quarn snapshots' lists them" "$sandbox/restore.err" || fail "$(cat "$sandbox/restore.err")"
echo "backup, export and restore chained through their printed names"
