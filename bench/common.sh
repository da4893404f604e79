# What the benchmarks that time `quarn` against a tool share; sourced after `here` is set.
#   runs: the first argument (default 5); quarn: $QUARN or the build's; work: a fresh folder under
#   $WORK (one file system for all), removed at the end.
repo="$(dirname "$here")"
runs="${1:-5}"
quarn="${QUARN:-$repo/build/quarn}"
python=/usr/bin/python3
[ -x "$quarn" ] || { echo "no quarn program at $quarn (build first, or set QUARN)" >&2; exit 2; }
work="$(mktemp -d "${WORK:-${TMPDIR:-/tmp}}/quarn-bench-XXXXXX")"
trap 'rm -rf "$work"' EXIT

now_ns() { date +%s%N; }
median() { sort -n | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
