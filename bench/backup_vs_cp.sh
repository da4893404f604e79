#!/usr/bin/env bash
# Times `quarn backup` against `cp -a` of the same world, side by side, on two worlds:
#   large  about 500 MiB in 2 MiB LevelDB files
#   small  20,000 small files in nested folders
# Each copy is checked to hold every entry with its bytes and its modification time to the
# nanosecond. Prints the median of RUNS runs (default 5) and the ratio quarn / cp -a.
# Targets: ratio <= 1.0 on both worlds; <= 0.6 on the small-file world with 4 or more cores.
#
#   bench/backup_vs_cp.sh [RUNS]        QUARN=path/to/quarn  WORK=folder (same file system for both)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
# shellcheck source=common.sh
source "$here/common.sh"

# One timed quarn backup in the sandbox; prints the nanoseconds it took.
time_quarn() {
    local home="$1" name="$2" world="$3"
    rm -rf "$home/Documents/World_Backup"
    sync
    local start end
    start=$(now_ns)
    env -i PATH="$PATH" HOME="$home" LOCALAPPDATA="$home/AppData/Local" TZ="${TZ:-UTC}" \
        "$quarn" backup "$name" >"$work/quarn.out" 2>&1 || { cat "$work/quarn.out" >&2; exit 1; }
    end=$(now_ns)
    local snapshot
    snapshot="$(find "$home/Documents/World_Backup" -mindepth 1 -maxdepth 1 -type d | head -n 1)"
    "$python" "$here/same_tree.py" "$world" "$snapshot" || { echo "quarn's copy differs" >&2; exit 1; }
    rm -rf "$home/Documents/World_Backup"
    echo $((end - start))
}

time_cp() {
    local world="$1" target="$work/cp-copy"
    rm -rf "$target"
    sync
    local start end
    start=$(now_ns)
    cp -a "$world" "$target"
    end=$(now_ns)
    "$python" "$here/same_tree.py" "$world" "$target" || { echo "cp -a's copy differs" >&2; exit 1; }
    rm -rf "$target"
    echo $((end - start))
}

cores=$(nproc)
status=0
printf '%-7s %6s %12s %12s %7s %s\n' world files "quarn (s)" "cp -a (s)" ratio target
for kind in large small; do
    home="$work/$kind-home"
    name="bench_$kind"
    world="$home/.local/share/mcpelauncher/games/com.mojang/minecraftWorlds/$name"
    mkdir -p "$(dirname "$world")"
    "$python" "$here/make_world.py" "$kind" "$world"
    files=$(find "$world" -type f | wc -l)
    : >"$work/quarn.times"
    : >"$work/cp.times"
    for ((i = 0; i < runs; i++)); do
        # Alternate which goes first, so neither always meets the other's write-back.
        if ((i % 2)); then
            time_cp "$world" >>"$work/cp.times"
            time_quarn "$home" "$name" "$world" >>"$work/quarn.times"
        else
            time_quarn "$home" "$name" "$world" >>"$work/quarn.times"
            time_cp "$world" >>"$work/cp.times"
        fi
    done
    q=$(median <"$work/quarn.times")
    c=$(median <"$work/cp.times")
    ratio=$(awk -v q="$q" -v c="$c" 'BEGIN { printf "%.2f", q / c }')
    limit=1.0
    if [ "$kind" = small ] && [ "$cores" -ge 4 ]; then limit=0.6; fi
    verdict=$(awk -v r="$ratio" -v l="$limit" 'BEGIN { print (r <= l) ? "ok" : "MISSED" }')
    [ "$verdict" = ok ] || status=1
    printf '%-7s %6d %12.3f %12.3f %7s <= %s %s\n' "$kind" "$files" \
        "$(awk -v n="$q" 'BEGIN { print n / 1e9 }')" "$(awk -v n="$c" 'BEGIN { print n / 1e9 }')" \
        "$ratio" "$limit" "$verdict"
    rm -rf "$home"
done
echo "($runs runs each, median; $cores cores; every copy checked to the nanosecond)"
exit $status
