#!/usr/bin/env bash
# Times `quarn verify --full` of one snapshot against `cat` of all the snapshot's files to
# /dev/null (the read floor), side by side, on two whole worlds (bench/make_leveldb_world.py):
#   large  about 500 MiB in 250 LevelDB tables compressed with raw Deflate, as Bedrock writes them
#   small  20,000 small pack files beside a small database
# each on two processors (taskset -c 0,1) and on every one this process may use. The files are in
# the page cache for both (each is read once before timing), so the figures compare the work done
# per byte, not the disk. Prints the median of RUNS runs (default 5) and the ratio quarn / cat.
# Target: ratio <= 1.3.
#
#   bench/full_check_vs_cat.sh [RUNS]    QUARN=path/to/quarn  WORK=folder
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
# shellcheck source=common.sh
source "$here/common.sh"

in_sandbox() {
    local home="$1"
    shift
    env -i PATH="$PATH" HOME="$home" LOCALAPPDATA="$home/AppData/Local" TZ="${TZ:-UTC}" "$@"
}

# One timed run of a command under a CPU list ("" for every CPU); prints the nanoseconds it took.
timed() {
    local cpus="$1"
    shift
    local start end
    start=$(now_ns)
    if [ -n "$cpus" ]; then taskset -c "$cpus" "$@"; else "$@"; fi
    end=$(now_ns)
    echo $((end - start))
}

cat_all() { find "$1" -type f -exec cat {} + >/dev/null; }

check_fully() {
    local home="$1" snapshot="$2"
    in_sandbox "$home" "$quarn" verify --full "$snapshot" >"$work/quarn.out" 2>&1 || {
        cat "$work/quarn.out" >&2
        exit 1
    }
}

status=0
printf '%-6s %6s %9s %-6s %10s %10s %6s %s\n' world files MiB cores "quarn (s)" "cat (s)" ratio target
for kind in large small; do
    home="$work/$kind-home"
    name="bench_$kind"
    world="$home/.local/share/mcpelauncher/games/com.mojang/minecraftWorlds/$name"
    mkdir -p "$(dirname "$world")"
    "$python" "$here/make_leveldb_world.py" "$kind" "$world"
    in_sandbox "$home" "$quarn" backup "$name" >"$work/quarn.out" 2>&1 || {
        cat "$work/quarn.out" >&2
        exit 1
    }
    snapshot_path="$(find "$home/Documents/World_Backup" -mindepth 1 -maxdepth 1 -type d ! -name '.*' | head -n 1)"
    snapshot="$(basename "$snapshot_path")"
    files=$(find "$snapshot_path" -type f | wc -l)
    mib=$(du -sb "$snapshot_path" | awk '{ printf "%.0f", $1 / 1048576 }')
    export -f cat_all check_fully in_sandbox
    export quarn work
    for cpus in 0,1 ""; do
        label="${cpus:-$(nproc)}"
        [ -n "$cpus" ] && label=2
        cat_all "$snapshot_path" # into the page cache
        : >"$work/quarn.times"
        : >"$work/cat.times"
        for ((i = 0; i < runs; i++)); do
            timed "$cpus" bash -c 'check_fully "$1" "$2"' _ "$home" "$snapshot" >>"$work/quarn.times"
            timed "$cpus" bash -c 'cat_all "$1"' _ "$snapshot_path" >>"$work/cat.times"
        done
        q=$(median <"$work/quarn.times")
        c=$(median <"$work/cat.times")
        ratio=$(awk -v q="$q" -v c="$c" 'BEGIN { printf "%.2f", q / c }')
        verdict=$(awk -v r="$ratio" 'BEGIN { print (r <= 1.3) ? "ok" : "MISSED" }')
        [ "$verdict" = ok ] || status=1
        printf '%-6s %6d %9s %-6s %10.3f %10.3f %6s <= 1.3 %s\n' "$kind" "$files" "$mib" "$label" \
            "$(awk -v n="$q" 'BEGIN { print n / 1e9 }')" "$(awk -v n="$c" 'BEGIN { print n / 1e9 }')" \
            "$ratio" "$verdict"
    done
    rm -rf "$home"
done
echo "($runs runs each, median; files in the page cache; the full check verified whole each time)"
exit $status
