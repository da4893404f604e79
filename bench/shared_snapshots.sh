#!/usr/bin/env bash
# Snapshots that share unchanged files, and restores, measured side by side with cp -a and du -s:
#   second    a second `quarn backup` of an unchanged 500 MiB world / `cp -a` of it    target <= 0.1
#   two       `du -s` over the first two snapshots / `du -s` of the first               target <= 1.05
#   changed   a backup after 5% of the tables were replaced and level.dat rewritten:
#             what it adds on disk (du -s over all, less du -s over the earlier ones) / the world's size
#                                                                                      target <= 0.08
#   restore   `quarn restore` until its success line / `cp -a` of the same snapshot, on the 500 MiB
#             and the 20,000-file world (the world it replaced is removed after that line;
#             the time to the program's end is shown beside)                          target <= 1.0 (4+ cores)
# The program's own start (`quarn settings`) is shown too: on a warm cache it is most of a second
# backup's time.
# Medians of RUNS runs (default 5), each pair run back to back, alternating which goes first.
#
#   bench/shared_snapshots.sh [RUNS]      QUARN=path/to/quarn  WORK=folder (one file system for all)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
# shellcheck source=common.sh
source "$here/common.sh"
seconds() { awk -v n="$1" 'BEGIN { printf "%.3f", n / 1e9 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
verdict() { awk -v r="$1" -v l="$2" 'BEGIN { print (r <= l) ? "ok" : "MISSED" }'; }

status=0
report() {  # name, ratio, limit, detail
    local v
    v=$(verdict "$2" "$3")
    [ "$v" = ok ] || status=1
    printf '%-9s %8s <= %-5s %-6s %s\n' "$1" "$2" "$3" "$v" "$4"
}

# Runs quarn in the sandbox home $home; prints nanoseconds taken.
timed_quarn() {
    local start end
    sync
    start=$(now_ns)
    env -i PATH="$PATH" HOME="$home" LOCALAPPDATA="$home/AppData/Local" TZ="${TZ:-UTC}" \
        "$quarn" "$@" >"$work/quarn.out" 2>&1 || { cat "$work/quarn.out" >&2; exit 1; }
    end=$(now_ns)
    echo $((end - start))
}
# Runs quarn; prints the nanoseconds until it printed a line starting with $1, then those until it ended.
timed_quarn_line() {
    local wanted="$1" start line seen=0
    shift
    sync
    start=$(now_ns)
    while IFS= read -r line; do
        [ "$seen" = 0 ] && [[ "$line" == "$wanted"* ]] && seen=$(($(now_ns) - start))
    done < <(env -i PATH="$PATH" HOME="$home" LOCALAPPDATA="$home/AppData/Local" TZ="${TZ:-UTC}" "$quarn" "$@" 2>&1)
    echo "$seen $(($(now_ns) - start))"
}
timed_cp() {
    local start end
    rm -rf "$2"
    sync
    start=$(now_ns)
    cp -a "$1" "$2"
    end=$(now_ns)
    rm -rf "$2"
    echo $((end - start))
}
du_k() { du -sk "$@" | awk '{ s += $1 } END { print s }'; }
du_total_k() { du -skc "$@" | tail -n 1 | awk '{ print $1 }'; }
snapshots() { find "$home/Documents/World_Backup" -mindepth 1 -maxdepth 1 -type d -not -name '.*' | sort; }

cores=$(nproc)
printf '%-9s %8s    %-5s %-6s %s\n' measure ratio limit "" detail

# --- the 500 MiB world: second backup, two snapshots, 5% changed -------------------------------
home="$work/large-home"
name=bench_large
world="$home/.local/share/mcpelauncher/games/com.mojang/minecraftWorlds/$name"
mkdir -p "$(dirname "$world")"
"$python" "$here/make_world.py" large "$world"
timed_quarn backup "$name" >/dev/null
: >"$work/q"; : >"$work/c"
for ((i = 0; i < runs; i++)); do
    # Keep exactly one snapshot before each timed second backup; a new second for its name.
    mapfile -t made < <(snapshots)
    for ((j = 1; j < ${#made[@]}; j++)); do rm -rf "${made[$j]}"; done
    sleep 1
    if ((i % 2)); then
        timed_cp "$world" "$work/cp-copy" >>"$work/c"
        timed_quarn backup "$name" >>"$work/q"
    else
        timed_quarn backup "$name" >>"$work/q"
        timed_cp "$world" "$work/cp-copy" >>"$work/c"
    fi
    "$python" "$here/same_tree.py" "$world" "$(snapshots | tail -n 1)" || { echo "the shared snapshot differs" >&2; exit 1; }
done
q=$(median <"$work/q"); c=$(median <"$work/c")
start_up=$(for ((i = 0; i < runs; i++)); do timed_quarn settings; done | median)
report second "$(ratio "$q" "$c")" 0.1 "quarn $(seconds "$q") s (its start alone $(seconds "$start_up") s), cp -a $(seconds "$c") s"

mapfile -t made < <(snapshots)
one=$(du_k "${made[0]}")
both=$(du_total_k "${made[0]}" "${made[1]}")
report two "$(ratio "$both" "$one")" 1.05 "du -s: both ${both} KiB, one ${one} KiB"

# 5% of the 250 tables replaced by new ones (LevelDB never rewrites a table), level.dat rewritten.
"$python" - "$world" <<'PY'
import os, sys
db = os.path.join(sys.argv[1], "db")
tables = sorted(n for n in os.listdir(db) if n.endswith(".ldb"))
block = os.urandom(1024 * 1024)
for k, old in enumerate(tables[: len(tables) * 5 // 100]):
    os.remove(os.path.join(db, old))
    with open(os.path.join(db, "%06d.ldb" % (900000 + k)), "wb") as out:
        size = 2 * 1024 * 1024
        while size > 0:
            out.write(block[: min(size, len(block))]); size -= len(block)
with open(os.path.join(sys.argv[1], "level.dat"), "wb") as out:
    out.write(os.urandom(3000))
PY
sleep 1
timed_quarn backup "$name" >/dev/null
mapfile -t made < <(snapshots)
before=$(du_total_k "${made[@]:0:${#made[@]}-1}")
after=$(du_total_k "${made[@]}")
world_k=$(du_k "$world")
report changed "$(ratio $((after - before)) "$world_k")" 0.08 "adds $((after - before)) KiB to a ${world_k} KiB world"

# --- restores: the same snapshot restored, and copied with cp -a ------------------------------
restore_bench() {  # kind
    local kind="$1"
    home="$work/$kind-restore-home"
    name="bench_$kind"
    world="$home/.local/share/mcpelauncher/games/com.mojang/minecraftWorlds/$name"
    mkdir -p "$(dirname "$world")"
    "$python" "$here/make_world.py" "$kind" "$world"
    timed_quarn backup "$name" >/dev/null
    local snapshot
    snapshot="$(snapshots | head -n 1)"
    : >"$work/q"; : >"$work/e"; : >"$work/c"
    local times
    for ((i = 0; i < runs; i++)); do
        if ((i % 2)); then
            timed_cp "$snapshot" "$work/cp-copy" >>"$work/c"
            times=$(timed_quarn_line "Rollback Succeeded" restore "$(basename "$snapshot")")
        else
            times=$(timed_quarn_line "Rollback Succeeded" restore "$(basename "$snapshot")")
            timed_cp "$snapshot" "$work/cp-copy" >>"$work/c"
        fi
        [ "${times%% *}" != 0 ] || { echo "the restore did not succeed" >&2; exit 1; }
        echo "${times%% *}" >>"$work/q"
        echo "${times##* }" >>"$work/e"
        "$python" "$here/same_tree.py" "$snapshot" "$world" || { echo "the restored world differs" >&2; exit 1; }
    done
    q=$(median <"$work/q"); e=$(median <"$work/e"); c=$(median <"$work/c")
    local limit=1.0
    report "restore" "$(ratio "$q" "$c")" "$limit" \
        "$kind: quarn $(seconds "$q") s to its success line ($(seconds "$e") s to its end), cp -a $(seconds "$c") s"
    rm -rf "$home"
}
rm -rf "$work/large-home"
restore_bench large
restore_bench small
echo "($runs runs each, median; $cores cores; restore target on 4+ cores)"
exit $status
