#!/usr/bin/env bash
# Builds and installs the program into out/install and starts it. On a machine without the game
# it runs against a demo home with generated worlds, so nothing of the user's own folders is touched.
# Set QUARN_REAL_HOME=1 to run it against your real folders instead. Either way the development
# install never registers itself to start at log-on, nor removes the installed program's entry.
set -euo pipefail
cd "$(dirname "$0")/.."
prefix="$PWD/out/install"
# A build folder of its own, so that it does not switch the test build's options back and forth.
cmake -S . -B out/build -G Ninja -DQUARN_BUILD_TESTS=OFF >/dev/null
cmake --build out/build
cmake --install out/build --prefix "$prefix" >/dev/null
if [ "${QUARN_REAL_HOME:-0}" != 1 ]; then
  demo="$PWD/demo"
  scripts/make-demo-home.sh "$demo"
  export HOME="$demo/home" LOCALAPPDATA="$demo/LocalAppData" APPDATA="$demo/AppData"
  export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share" XDG_CACHE_HOME="$HOME/.cache"
fi
export QUARN_NO_AUTOSTART=1
exec "$prefix/bin/quarn-backup-tavorin" "$@"
