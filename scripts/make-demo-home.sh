#!/usr/bin/env bash
# Makes a demo home with a few whole worlds in both kinds of world root. Safe to run twice.
#   make-demo-home.sh FOLDER
# The worlds' databases are written by LevelDB itself, through the build's quarn-demo-world
# (QUARN_DEMO_WORLD, else out/build's, which scripts/run.sh builds), so their snapshots pass the
# world check.
set -euo pipefail
demo="${1:?usage: make-demo-home.sh FOLDER}"
maker="${QUARN_DEMO_WORLD:-$(dirname "$0")/../out/build/quarn-demo-world}"
if [ ! -x "$maker" ]; then
  echo "make-demo-home.sh: no $maker: build it first (scripts/run.sh does; it needs libleveldb-dev)" >&2
  exit 1
fi
mkdir -p "$demo/home/Documents"
uwp="$demo/LocalAppData/Packages/Microsoft.MinecraftUWP_8wekyb3d8bbwe/LocalState/games/com.mojang/minecraftWorlds"
launcher="$demo/AppData/Minecraft Bedrock/Users/2535412345678901/games/com.mojang/minecraftWorlds"
make_world() {  # root folder display-name
  local dir="$1/$2"
  # LevelDB keeps a LOG beside its database; a world without one is from an older demo home,
  # whose files were only noise, and is made again.
  [ -f "$dir/db/LOG" ] && return 0
  rm -rf "$dir"
  "$maker" "$dir" "$3"
}
make_world "$uwp" "k2XaQ=AAAAA=" "Survival Island"
make_world "$uwp" "Pq7zRbbbbbb=" "Sky Farm 1.5"
make_world "$launcher" "Zz9YyXxWwVv=" "Creative Château"
echo "demo home: $demo"
