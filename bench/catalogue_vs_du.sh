#!/usr/bin/env bash
# `quarn snapshots` against `du -sb` over the same backup root of SNAPSHOTS hard-linked snapshots of one world of
# FILES files (each later snapshot links every file of the one before but a few it replaces, as backups of a world
# that changed little do), on 2 processors of the mask and on all. Three figures each:
#   first   the listing with nothing kept from before (the store's sizes removed): one walk of every snapshot
#   again   the listing of snapshots that did not change since the last: their sizes come from the store
#   du      du -sb over the backup root
# Targets on 2 processors: first and again at most 0.7x du's time. Also the calls per file of each (strace -c -f).
# Caches warm (one untimed run of each first); medians of RUNS runs, interleaved.
#
#   bench/catalogue_vs_du.sh [path/to/quarn]     RUNS=7 SNAPSHOTS="5 100" FILES=20000 to change the sizes
set -euo pipefail
cd "$(dirname "$0")/.."
quarn="$(realpath "${1:-build/quarn}")"
runs="${RUNS:-7}"
counts="${SNAPSHOTS:-5 100}"
files="${FILES:-20000}"
on_cpus="$PWD/scripts/on-allowed-cpus.py"
[ -x "$quarn" ] || { echo "no quarn at $quarn; build first (cmake --build build)" >&2; exit 2; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
home="$work/home"
root="$home/Documents/World_Backup"
mkdir -p "$root"

# The first snapshot: a few top files, a LevelDB folder, nested pack folders; read-only, as a backup makes them.
/usr/bin/python3 - "$root/World_2024_01_01_000000" "$files" <<'PY'
import os, random, sys
snap, files = sys.argv[1], int(sys.argv[2])
rng = random.Random(7)
block = os.urandom(64 * 1024)
def write(path, size):
    with open(path, "wb") as out:
        out.write(block[:size])
    os.chmod(path, 0o444)
os.makedirs(os.path.join(snap, "db"))
for top in ("levelname.txt", "level.dat", "level.dat_old", "world_icon.jpeg"):
    write(os.path.join(snap, top), rng.randrange(16, 40_000))
made = 4
while made < files // 2:
    write(os.path.join(snap, "db", "%06d.ldb" % made), rng.randrange(0, 8192))
    made += 1
part = 0
while made < files:
    folder = os.path.join(snap, "behavior_packs", "pack%02d" % (part // 10), "part%02d" % (part % 10))
    os.makedirs(folder)
    for c in range(min(100, files - made)):
        write(os.path.join(folder, "entry%03d.json" % c), rng.randrange(0, 4096))
        made += 1
    part += 1
PY
made=1
grow() {  # grow N: hard-linked snapshots until there are N
    while [ "$made" -lt "$1" ]; do
        local earlier later
        earlier="$(ls -d "$root"/World_* | sort | tail -n 1)"
        later="$root/$(printf 'World_2024_%02d_%02d_%02d%02d00' $((made / 28 % 12 + 1)) $((made % 28 + 1)) $((made / 336 % 24)) $((made % 60)))"
        cp -al "$earlier" "$later"
        for i in 1 2 3; do  # a few tables the game wrote anew
            rm -f "$later/db/$(printf '%06d' $((4 + (made * 7 + i) % (files / 2 - 4)))).ldb"
            head -c 4000 /dev/urandom >"$later/db/new$made-$i.ldb"
        done
        made=$((made + 1))
    done
}

time_ns() { local start end; start=$(date +%s%N); "$@" >/dev/null 2>&1; end=$(date +%s%N); echo $((end - start)); }
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : int((v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }
pinned() { if [ "$cores" = all ]; then "$@"; else /usr/bin/python3 "$on_cpus" "$cores" "$@" 2>/dev/null; fi; }
listing() { HOME="$home" LOCALAPPDATA= XDG_CONFIG_HOME="$work/config" pinned "$quarn" snapshots; }
first_listing() { rm -f "$root/.quarn-snapshots.json"; listing; }
du_root() { pinned du -sb "$root"; }
ms() { awk -v n="$1" 'BEGIN { printf "%8.1f", n / 1e6 }'; }
per_file() {  # per_file SUMMARY COUNT: newfstatat and all stat-family calls per file listed
    awk -v n="$2" '$NF ~ /^(newfstatat|fstat|statx|stat|lstat)$/ && $4 ~ /^[0-9]+$/ { s += $4 }
                   $NF == "getdents64" && $4 ~ /^[0-9]+$/ { g = $4 }
                   END { printf "%.2f stat calls per file, %d getdents64", s / n, g }' "$1"
}

status=0
for count in $counts; do
    grow "$count"
    entries=$((count * files))
    echo "$count hard-linked snapshots of $files files ($entries names), $(du -sh "$root" | cut -f1) on disk"
    for cores in 2 all; do
        if [ "$cores" != all ] && ! /usr/bin/python3 "$on_cpus" "$cores" true 2>/dev/null; then continue; fi
        first_listing >/dev/null 2>&1; listing >/dev/null 2>&1; du_root >/dev/null   # warm
        f=(); a=(); d=()
        for _ in $(seq "$runs"); do
            f+=("$(time_ns first_listing)"); a+=("$(time_ns listing)"); d+=("$(time_ns du_root)")
        done
        fm=$(printf '%s\n' "${f[@]}" | median); am=$(printf '%s\n' "${a[@]}" | median); dm=$(printf '%s\n' "${d[@]}" | median)
        rf=$(awk -v q="$fm" -v d="$dm" 'BEGIN { printf "%.2f", q / d }')
        ra=$(awk -v q="$am" -v d="$dm" 'BEGIN { printf "%.2f", q / d }')
        label=$([ "$cores" = all ] && echo "$(nproc) processors" || echo "$cores processors")
        verdict=ok
        if [ "$cores" != all ] && { awk -v r="$rf" 'BEGIN { exit !(r > 0.7) }' || awk -v r="$ra" 'BEGIN { exit !(r > 0.7) }'; }; then
            verdict="MISSED (<= 0.7)"; status=1
        fi
        printf '  %-14s first %s ms (%sx du)   again %s ms (%sx du)   du -sb %s ms   %s\n' "$label" \
            "$(ms "$fm")" "$rf" "$(ms "$am")" "$ra" "$(ms "$dm")" "$verdict"
    done
    rm -f "$root/.quarn-snapshots.json"
    HOME="$home" LOCALAPPDATA= XDG_CONFIG_HOME="$work/config" strace -f -c -o "$work/first.txt" "$quarn" snapshots >/dev/null
    HOME="$home" LOCALAPPDATA= XDG_CONFIG_HOME="$work/config" strace -f -c -o "$work/again.txt" "$quarn" snapshots >/dev/null
    strace -f -c -o "$work/du.txt" du -sb "$root" >/dev/null
    echo "  calls: first $(per_file "$work/first.txt" "$entries"); again $(per_file "$work/again.txt" "$entries"); du $(per_file "$work/du.txt" "$entries")"
done
exit $status
