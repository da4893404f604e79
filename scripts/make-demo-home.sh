#!/usr/bin/env bash
# Makes a demo home with a few generated worlds in both kinds of world root. Safe to run twice.
set -euo pipefail
demo="${1:?usage: make-demo-home.sh FOLDER}"
mkdir -p "$demo/home/Documents"
uwp="$demo/LocalAppData/Packages/Microsoft.MinecraftUWP_8wekyb3d8bbwe/LocalState/games/com.mojang/minecraftWorlds"
launcher="$demo/AppData/Minecraft Bedrock/Users/2535412345678901/games/com.mojang/minecraftWorlds"
make_world() {  # root folder name display-name
  local dir="$1/$2"
  [ -d "$dir" ] && return 0
  mkdir -p "$dir/db"
  printf '%s' "$3" > "$dir/levelname.txt"
  head -c 2097152 /dev/urandom > "$dir/db/000005.ldb"
  head -c 65536 /dev/urandom > "$dir/level.dat"
  printf 'MANIFEST-000003\n' > "$dir/db/CURRENT"
}
make_world "$uwp" "k2XaQ=AAAAA=" "Survival Island"
make_world "$uwp" "Pq7zRbbbbbb=" "Sky Farm 1.5"
make_world "$launcher" "Zz9YyXxWwVv=" "Creative Château"
echo "demo home: $demo"
