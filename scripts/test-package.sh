#!/usr/bin/env bash
# The Debian package: builds it from the build folder, validates its AppStream metadata, installs it
# with dpkg, runs both installed programs (the desktop one under Xvfb on a home of its own), and
# removes it again, checking that none of its files stay behind. Installing needs root (or sudo
# without a password); without it only the build and the metadata are checked.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${QUARN_BUILD_DIR:-build}"

cmake --build "$build" --target package >/dev/null
deb=$(ls "$build"/quarn-backup-tavorin_*.deb)
echo "package: $deb"
appstreamcli validate --no-net "$build/generated/quarn.tavorin.2.0.metainfo.xml"

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  if sudo -n true 2>/dev/null; then SUDO="sudo -n"; else
    echo "not root: the package is not installed here"; exit 0
  fi
fi
if dpkg-query -W -f='${Status}' quarn-backup-tavorin 2>/dev/null | grep -q "install ok installed"; then
  echo "quarn-backup-tavorin is installed on this machine already: not touching it" >&2; exit 1
fi

work=$(mktemp -d)
xvfb_pid=""
program_pid=""
# Two accounts of this test's own, whose homes are in the work folder: the removal looks there.
users=()
cleanup() {
  [ -n "$program_pid" ] && kill "$program_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  $SUDO dpkg -r quarn-backup-tavorin >/dev/null 2>&1 || true
  for user in "${users[@]}"; do $SUDO userdel "$user" >/dev/null 2>&1 || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# The files the package owns (folders such as /usr/bin are shared with others).
dpkg-deb --fsys-tarfile "$deb" | tar -t | sed -n 's|^\./|/|; /[^/]$/p' >"$work/files"
$SUDO dpkg -i "$deb" >/dev/null
/usr/bin/quarn --version
[ -f /usr/share/man/man1/quarn.1 ] && [ -f /usr/share/bash-completion/completions/quarn ]
# The dedicated server's unit, as systemd reads it (no systemd runs here to start it).
systemd-analyze verify quarn-server@root.service

# The installed desktop program reads its page from /usr/share and registers autostart at its start.
home="$work/home"
mkdir -p "$home"
Xvfb -displayfd 3 -nolisten tcp -screen 0 1024x768x24 3>"$work/display" >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
display=":$(cat "$work/display")"
env -i HOME="$home" PATH=/usr/bin:/bin DISPLAY="$display" QUARN_WAKEUP_PORT=$((20000 + $$ % 20000)) \
  dbus-run-session -- /usr/bin/quarn-backup-tavorin >"$work/program.log" 2>&1 &
program_pid=$!
shown=""
for _ in $(seq 300); do
  if DISPLAY="$display" xdotool search --onlyvisible --name "^QUARN Backup Tavorin 2.0$" >/dev/null 2>&1; then
    shown=yes; break
  fi
  kill -0 "$program_pid" 2>/dev/null || break
  sleep 0.1
done
[ -n "$shown" ] || { echo "the installed program showed no window" >&2; cat "$work/program.log" >&2; exit 1; }
entry="$home/.config/autostart/QUARN_Backup_Tavorin.desktop"
grep -qx 'Exec="/usr/bin/quarn-backup-tavorin" --autostart' "$entry" ||
  { echo "no autostart entry for the installed program" >&2; exit 1; }
grep -qx 'TryExec=/usr/bin/quarn-backup-tavorin' "$entry" ||
  { echo "the autostart entry does not check that the program is there" >&2; cat "$entry" >&2; exit 1; }
kill "$program_pid"; wait "$program_pid" 2>/dev/null || true
program_pid=""
echo "the installed program started, showed its window and registered autostart"

# The removal finds the entries in the homes of the system's accounts: the one that starts the
# package's program goes, another copy's stays.
other="$work/other-home"
other_entry="$other/.config/autostart/QUARN_Backup_Tavorin.desktop"
mkdir -p "$(dirname "$other_entry")"
sed 's|/usr/bin/quarn-backup-tavorin|/opt/other/quarn-backup-tavorin|g' "$entry" >"$other_entry"
for account_home in "$home" "$other"; do
  user="quarn-test-$$-${#users[@]}"
  $SUDO useradd --no-create-home --home-dir "$account_home" --shell /usr/sbin/nologin "$user"
  users+=("$user")
done

$SUDO dpkg -r quarn-backup-tavorin >/dev/null
left=$(while read -r file; do [ -e "$file" ] && echo "$file"; done <"$work/files" || true)
[ -z "$left" ] || { echo "left behind after removal:" >&2; echo "$left" >&2; exit 1; }
echo "removed, no file of the package left behind"
[ ! -e "$entry" ] || { echo "the removal left the autostart entry of the removed program" >&2; exit 1; }
[ -f "$other_entry" ] || { echo "the removal took another copy's autostart entry" >&2; exit 1; }
echo "the removal took the autostart entry that started the removed program, and no other"
