#!/usr/bin/env bash
# Times the snapshot catalogue (`quarn snapshots --json`) against `du -sb` over the same backup
# root: 100 snapshot folders of 2,000 files each, built in a temporary folder. Caches are warm
# (one untimed run of each first); the figure is the median of RUNS runs of each, interleaved.
#
#   bench/catalogue_vs_du.sh [path/to/quarn]     RUNS=7 FOLDERS=100 FILES=2000 to change the sizes
set -euo pipefail
cd "$(dirname "$0")/.."
quarn="$(realpath "${1:-build/quarn}")"
runs="${RUNS:-7}"
folders="${FOLDERS:-100}"
files="${FILES:-2000}"
[ -x "$quarn" ] || { echo "no quarn at $quarn; build first (cmake --build build)" >&2; exit 2; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
home="$work/home"
root="$home/Documents/World_Backup"

# A snapshot folder like a world copy: a few top files, a LevelDB folder, nested pack folders.
/usr/bin/python3 - "$root" "$folders" "$files" <<'PY'
import os, random, sys
root, folders, files = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
rng = random.Random(7)
block = os.urandom(64 * 1024)
for f in range(folders):
    snap = os.path.join(root, "World %03d_2024_%02d_%02d_%02d%02d%02d" % (f, f % 12 + 1, f % 28 + 1, f % 24, f % 60, f % 60))
    made = 0
    for top in ("levelname.txt", "level.dat", "level.dat_old", "world_icon.jpeg"):
        os.makedirs(snap, exist_ok=True)
        with open(os.path.join(snap, top), "wb") as out:
            out.write(block[: rng.randrange(16, 40_000)])
        made += 1
    db = os.path.join(snap, "db")
    os.makedirs(db)
    while made < files // 2:
        with open(os.path.join(db, "%06d.ldb" % made), "wb") as out:
            out.write(block[: rng.randrange(0, 8192)])
        made += 1
    part = 0
    while made < files:
        folder = os.path.join(snap, "behavior_packs", "pack%02d" % (part // 10), "part%02d" % (part % 10))
        os.makedirs(folder)
        for c in range(min(100, files - made)):
            with open(os.path.join(folder, "entry%03d.json" % c), "wb") as out:
                out.write(block[: rng.randrange(0, 4096)])
            made += 1
        part += 1
PY

time_ns() { local start end; start=$(date +%s%N); "$@" >/dev/null; end=$(date +%s%N); echo $((end - start)); }
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : int((v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }
catalogue() { HOME="$home" LOCALAPPDATA= XDG_CONFIG_HOME="$work/config" "$quarn" --json snapshots; }

listed=$(catalogue | /usr/bin/python3 -c 'import json, sys; print(len(json.load(sys.stdin)["result"]))')
[ "$listed" = "$folders" ] || { echo "the catalogue listed $listed folders, expected $folders" >&2; exit 1; }
catalogue >/dev/null; du -sb "$root" >/dev/null   # warm the caches

q_times=(); d_times=()
for _ in $(seq "$runs"); do
  q_times+=("$(time_ns catalogue)")
  d_times+=("$(time_ns du -sb "$root")")
done
q=$(printf '%s\n' "${q_times[@]}" | median)
d=$(printf '%s\n' "${d_times[@]}" | median)
echo "backup root: $folders snapshot folders x $files files, $(du -sh "$root" | cut -f1) on disk, $(nproc) CPUs"
printf 'quarn snapshots --json  median %7.1f ms  (%d runs)\n' "$(echo "$q / 1000000" | bc -l)" "$runs"
printf 'du -sb                  median %7.1f ms  (%d runs)\n' "$(echo "$d / 1000000" | bc -l)" "$runs"
printf 'ratio du / catalogue:   %.2fx  (target: 1.00x or more)\n' "$(echo "$d / $q" | bc -l)"
