#!/usr/bin/env bash
# Start-up time and memory of the desktop program: time from start to its window being shown, and
# the proportional set size (PSS) of its processes (program, WebKit web and network processes)
# two seconds later. Runs the installed copy in out/install (scripts/run.sh builds it) against a
# throwaway home, under its own Xvfb display and session bus.
# Usage: bench/desktop_figures.sh [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
program="$PWD/out/install/bin/quarn-backup-tavorin"
[ -x "$program" ] || { echo "no $program; run scripts/run.sh once" >&2; exit 1; }
runs="${1:-3}"
for run in $(seq 1 "$runs"); do
  home=$(mktemp -d)
  HOME="$home" LOCALAPPDATA="$home/LocalAppData" XDG_CONFIG_HOME="$home/.config" XDG_CACHE_HOME="$home/.cache" \
  XDG_DATA_HOME="$home/.local/share" NO_AT_BRIDGE=1 QUARN_WAKEUP_PORT=$((46000 + run)) \
  xvfb-run -a dbus-run-session -- bash -c '
    start=$(date +%s.%N)
    "$0" & pid=$!
    until xdotool search --onlyvisible --name "QUARN Backup Tavorin 2.0" >/dev/null 2>&1; do sleep 0.01; done
    shown=$(date +%s.%N)
    sleep 2
    total=0; parts=""
    for p in $pid $(pgrep -P $pid); do
      kb=$(awk "/^Pss:/ {print \$2}" /proc/$p/smaps_rollup); total=$((total + kb))
      parts="$parts $(cat /proc/$p/comm)=$((kb / 1024))MB"
    done
    printf "run: shown after %.2f s; PSS %d MB:%s\n" "$(echo "$shown - $start" | bc)" $((total / 1024)) "$parts"
    kill $pid' "$program" 2>/dev/null
  rm -rf "$home"
done
