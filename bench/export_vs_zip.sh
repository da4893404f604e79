#!/usr/bin/env bash
# Times `quarn export` against Info-ZIP `zip -r -q -6` and 7-Zip `7z a -tzip -mx=5 -mmt=on` on the same worlds:
# about 500 MiB of 2 MiB LevelDB-like files that Deflate shrinks by roughly 40 %, and 20,000 small files in
# nested folders. Every tool archives the world folder's contents (names relative to it) into a new file; caches
# are warm (every file read once beforehand); each figure is the median of RUNS runs, the tools interleaved.
#
#   bench/export_vs_zip.sh [path/to/quarn]      RUNS=5 MIB=500 FILES=20000, CPUS=0,1 to run everything on two cores
#
# Targets: with 8 or more cores at most 0.15x zip's time and faster than 7-Zip; with 2 cores at most 0.6x zip's
# time; archives at most 2 % larger than zip's. The script exits with 1 when a target is missed.
set -euo pipefail
cd "$(dirname "$0")/.."
quarn="$(realpath "${1:-build/quarn}")"
runs="${RUNS:-5}"
mib="${MIB:-500}"
files="${FILES:-20000}"
[ -x "$quarn" ] || { echo "no quarn at $quarn; build first (cmake --build build)" >&2; exit 2; }
for tool in zip 7z unzip bc; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (scripts/setup.sh installs it)" >&2; exit 2; }
done
pin=()
if [ -n "${CPUS:-}" ]; then pin=(taskset -c "$CPUS"); fi
cores=$("${pin[@]}" nproc)

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
home="$work/home"
root="$home/Documents/World_Backup"
mkdir -p "$root" "$work/out"
big="Big World_2024_01_05_134502"
small="Small World_2024_01_05_134502"
/usr/bin/python3 bench/make_compressible_world.py big "$root/$big" "$mib"
/usr/bin/python3 bench/make_compressible_world.py small "$root/$small" "$files"

time_ns() { local start end; start=$(date +%s%N); "$@" >/dev/null 2>&1; end=$(date +%s%N); echo $((end - start)); }
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : int((v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }

run_quarn() {
  HOME="$home" LOCALAPPDATA= XDG_CONFIG_HOME="$work/config" "${pin[@]}" "$quarn" export "$1"
}
run_zip() { rm -f "$work/out/zip.zip"; (cd "$root/$1" && "${pin[@]}" zip -r -q -6 "$work/out/zip.zip" .); }
run_7z() { rm -f "$work/out/7z.zip"; (cd "$root/$1" && "${pin[@]}" 7z a -tzip -mx=5 -mmt=on "$work/out/7z.zip" . ); }

missed=0
check() {  # check DESCRIPTION VALUE LIMIT: VALUE must not exceed LIMIT
  if [ "$(echo "$2 <= $3" | bc -l)" = 1 ]; then printf '  ok    %s\n' "$1"; else printf '  MISS  %s\n' "$1"; missed=1; fi
}

echo "$cores CPUs${CPUS:+ (taskset -c $CPUS)}, median of $runs runs, caches warm"
for world in "$big" "$small"; do
  tar -cf - -C "$root" "$world" >/dev/null  # warm the page cache
  q=(); z=(); s=()
  for _ in $(seq "$runs"); do
    q+=("$(time_ns run_quarn "$world")")
    z+=("$(time_ns run_zip "$world")")
    s+=("$(time_ns run_7z "$world")")
  done
  unzip -tqq "$root/$world.mcworld" >/dev/null || { echo "unzip -t rejects the export of $world" >&2; exit 1; }
  qm=$(printf '%s\n' "${q[@]}" | median); zm=$(printf '%s\n' "${z[@]}" | median); sm=$(printf '%s\n' "${s[@]}" | median)
  qs=$(stat -c %s "$root/$world.mcworld"); zs=$(stat -c %s "$work/out/zip.zip"); ss=$(stat -c %s "$work/out/7z.zip")
  entries=$(find "$root/$world" -mindepth 1 | wc -l)
  echo
  echo "$world: $(du -sh --apparent-size "$root/$world" | cut -f1)B in $entries files and folders"
  printf '  %-34s %9s %8s %14s %8s\n' tool "time" "vs zip" "archive bytes" "vs zip"
  row() { printf '  %-34s %8.2fs %7.3fx %14d %7.3fx\n' "$1" "$(echo "$2 / 1000000000" | bc -l)" \
                 "$(echo "$2 / $zm" | bc -l)" "$3" "$(echo "$3 / $zs" | bc -l)"; }
  row "quarn export" "$qm" "$qs"
  row "zip -r -q -6" "$zm" "$zs"
  row "7z a -tzip -mx=5 -mmt=on" "$sm" "$ss"
  if [ "$cores" -ge 8 ]; then
    check "at most 0.15x zip's time" "$qm" "$(echo "0.15 * $zm" | bc -l)"
    check "faster than 7-Zip" "$qm" "$sm"
  elif [ "$cores" -le 2 ]; then
    check "at most 0.6x zip's time" "$qm" "$(echo "0.6 * $zm" | bc -l)"
  fi
  check "archive at most 2 % larger than zip's" "$qs" "$(echo "1.02 * $zs" | bc -l)"
done
exit "$missed"
