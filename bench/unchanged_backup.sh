#!/usr/bin/env bash
# An unchanged second backup of a 100,000-file world, side by side, on 2 processors of the mask and on all:
#   quarn backup, sharing every file with the earlier snapshot  /  rsync -a --link-dest=<earlier copy>   target <= 0.5
#   restic backup and borg create of the same world into a repository that holds it already    target: quarn 2x ahead
# and what each costs the kernel per file, from one run under `strace -c -f`: the metadata calls (the stat family,
# open, close) and the links. Restic and borg run when installed (Debian: apt-get install restic borgbackup;
# they are for the benchmarks only, never part of the set-up). Medians of RUNS runs (default 3),
# the tools interleaved, caches warm.
#
#   bench/unchanged_backup.sh [RUNS]      FILES=100000  QUARN=path/to/quarn  WORK=folder (one file system for all)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
# shellcheck source=common.sh
source "$here/common.sh"
for tool in rsync strace; do
    command -v "$tool" >/dev/null || { echo "$tool is missing (Debian: apt-get install $tool)" >&2; exit 2; }
done
on_cpus="$repo/scripts/on-allowed-cpus.py"

home="$work/home"
name=bench_many
world="$home/.local/share/mcpelauncher/games/com.mojang/minecraftWorlds/$name"
root="$home/Documents/World_Backup"
mkdir -p "$(dirname "$world")"
"$python" "$here/make_world.py" many "$world"
files=$(find "$world" -type f | wc -l)
quarn_env=(env -i PATH="$PATH" HOME="$home" LOCALAPPDATA="$home/AppData/Local" TZ=UTC)
export RESTIC_PASSWORD=bench BORG_PASSPHRASE="" BORG_BASE_DIR="$work/borg-home"
export BORG_UNKNOWN_UNENCRYPTED_REPO_ACCESS_IS_OK=yes BORG_RELOCATED_REPO_ACCESS_IS_OK=yes

# The earlier copy each tool shares with or compares against, made once.
"${quarn_env[@]}" "$quarn" backup "$name" >/dev/null
first="$(find "$root" -mindepth 1 -maxdepth 1 -type d -not -name '.*')"
rsync -a "$world/" "$work/rsync-first/"
tools=(quarn rsync)
if command -v restic >/dev/null; then
    restic init --quiet --repo "$work/restic" >/dev/null && restic --quiet --repo "$work/restic" backup "$world" >/dev/null
    tools+=(restic)
fi
if command -v borg >/dev/null; then
    borg init --encryption=none "$work/borg" && borg create "$work/borg::first" "$world"
    tools+=(borg)
fi

run=0
# One unchanged backup by tool $1, on the processors "$2" ("all" or a count); leaves nothing new behind.
backup() {
    local pin=()
    [ "$2" = all ] || pin=("$python" "$on_cpus" "$2")
    run=$((run + 1))
    case "$1" in
        quarn)
            "${pin[@]}" "${quarn_env[@]}" "$quarn" backup "$name" >/dev/null 2>&1
            find "$root" -mindepth 1 -maxdepth 1 -type d -not -name '.*' -not -path "$first" -exec rm -rf {} +
            ;;
        rsync) rm -rf "$work/rsync-next"; "${pin[@]}" rsync -a --link-dest="$work/rsync-first" "$world/" "$work/rsync-next/" ;;
        restic) "${pin[@]}" restic --quiet --repo "$work/restic" backup "$world" >/dev/null ;;
        borg) "${pin[@]}" borg create "$work/borg::run$run" "$world" ;;
    esac
}
timed() { local start end; sync; start=$(now_ns); backup "$@" 2>/dev/null; end=$(now_ns); echo $((end - start)); }
seconds() { awk -v n="$1" 'BEGIN { printf "%.3f", n / 1e9 }'; }

status=0
echo "an unchanged second backup of $files files, $(du -sh "$world" | cut -f1) on disk; median of $runs runs"
for cores in 2 all; do
    if [ "$cores" != all ] && ! "$python" "$on_cpus" "$cores" true 2>/dev/null; then continue; fi
    declare -A median=()
    for tool in "${tools[@]}"; do : >"$work/$tool.times"; done
    for ((i = 0; i < runs; i++)); do
        for tool in "${tools[@]}"; do timed "$tool" "$cores" >>"$work/$tool.times"; done
    done
    for tool in "${tools[@]}"; do median[$tool]=$(median <"$work/$tool.times"); done
    printf '%s processors:\n' "$([ "$cores" = all ] && nproc || echo "$cores")"
    for tool in "${tools[@]}"; do
        ratio=$(awk -v q="${median[quarn]}" -v t="${median[$tool]}" 'BEGIN { printf "%.2f", q / t }')
        verdict=""
        case "$tool" in
            rsync) verdict=$(awk -v r="$ratio" 'BEGIN { print (r <= 0.5) ? "ok (<= 0.5)" : "MISSED (<= 0.5)" }') ;;
            restic | borg) verdict=$(awk -v r="$ratio" 'BEGIN { print (r <= 0.5) ? "ok (quarn 2x ahead)" : "MISSED (quarn 2x ahead)" }') ;;
        esac
        [[ "$verdict" == MISSED* ]] && [ "$cores" != all ] && status=1
        printf '  %-7s %8ss   quarn / %-7s %5s  %s\n' "$tool" "$(seconds "${median[$tool]}")" "$tool" "$ratio" "$verdict"
    done
done

# Calls per file, one run each under strace on all processors.
calls() {
    local tool="$1" summary="$work/strace-$1.txt"
    case "$tool" in
        quarn)
            strace -f -c -o "$summary" "${quarn_env[@]}" "$quarn" backup "$name" >/dev/null 2>&1
            find "$root" -mindepth 1 -maxdepth 1 -type d -not -name '.*' -not -path "$first" -exec rm -rf {} +
            ;;
        rsync)
            rm -rf "$work/rsync-next"
            strace -f -c -o "$summary" rsync -a --link-dest="$work/rsync-first" "$world/" "$work/rsync-next/"
            ;;
    esac
    awk -v files="$files" -v tool="$tool" '
        $NF ~ /^(newfstatat|fstat|statx|stat|lstat|openat|open|close|link|linkat)$/ && $4 ~ /^[0-9]+$/ { n[$NF] = $4 }
        END {
            stat = n["newfstatat"] + n["fstat"] + n["statx"] + n["stat"] + n["lstat"]
            printf "  %-6s %5.2f metadata calls per file (stat family %.2f, open %.2f, close %.2f); links %.2f\n", tool,
                (stat + n["openat"] + n["open"] + n["close"]) / files, stat / files, (n["openat"] + n["open"]) / files,
                n["close"] / files, (n["link"] + n["linkat"]) / files
        }' "$summary"
}
echo "calls per file (strace -c -f, whole program):"
calls quarn
calls rsync
exit $status
