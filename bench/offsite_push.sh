#!/usr/bin/env bash
# Off-site pushes to a WebDAV server on 127.0.0.1 (`rclone serve webdav`), with the bytes counted at
# the server by a proxy in front of it, on a world of about 500 MiB (make_world.py large):
#   second push  a second snapshot of the unchanged world: at most 2% of its bytes are sent
#   5% changed   a snapshot after 5% of its table files were replaced: at most 10% are sent
#   push time    `quarn push` of a snapshot to an empty path, against `rclone copy` of the same
#                world to another, side by side: the median ratio at most 1.3
#
#   bench/offsite_push.sh [RUNS]        QUARN=path/to/quarn  WORK=folder
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
# shellcheck source=common.sh
source "$here/common.sh"
command -v rclone >/dev/null || { echo "rclone is not installed (scripts/setup.sh installs it)" >&2; exit 2; }

free_port() { "$python" -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
wait_port() {
    for _ in $(seq 200); do
        "$python" -c "import socket,sys; socket.create_connection(('127.0.0.1', $1), 0.2)" 2>/dev/null && return 0
        sleep 0.05
    done
    echo "nothing listens on port $1" >&2
    exit 1
}

home="$work/home"
name="bench_offsite"
world="$home/.local/share/mcpelauncher/games/com.mojang/minecraftWorlds/$name"
mkdir -p "$(dirname "$world")" "$work/served"
"$python" "$here/make_world.py" large "$world"
printf '%s' "$name" >"$world/levelname.txt"
world_bytes=$(du -sb "$world" | cut -f1)

server_port=$(free_port)
proxy_port=$(free_port)
rclone serve webdav "$work/served" --addr "127.0.0.1:$server_port" >"$work/server.log" 2>&1 &
server_pid=$!
"$python" "$here/counting_proxy.py" "$proxy_port" "$server_port" "$work/sent" &
proxy_pid=$!
trap 'kill "$server_pid" "$proxy_pid" 2>/dev/null; rm -rf "$work"' EXIT
wait_port "$server_port"
wait_port "$proxy_port"

export RCLONE_CONFIG="$work/rclone.conf"
rclone config create dav webdav url "http://127.0.0.1:$proxy_port" vendor other >/dev/null
q() {
    env -i PATH="$PATH" HOME="$home" LOCALAPPDATA="$home/AppData/Local" RCLONE_CONFIG="$RCLONE_CONFIG" \
        TZ="${TZ:-UTC}" "$quarn" "$@"
}
sent() { cat "$work/sent" 2>/dev/null || echo 0; }

status=0
verdict() {  # what, bytes, limit in percent
    local percent ok
    percent=$(awk -v b="$2" -v w="$world_bytes" 'BEGIN { printf "%.2f", 100 * b / w }')
    ok=$(awk -v p="$percent" -v l="$3" 'BEGIN { print (p <= l) ? "ok" : "MISSED" }')
    [ "$ok" = ok ] || status=1
    printf '%-14s %14d bytes sent %8s%% of the world  <= %s%% %s\n' "$1" "$2" "$percent" "$3" "$ok"
}

q remote add rclone:dav:quarn >/dev/null
q backup "$name" >/dev/null 2>&1
: >"$work/sent"
sleep 1  # a snapshot's name is its second
q backup "$name" >/dev/null 2>&1
verdict "second push" "$(sent)" 2
# 5% of the table files replaced by new ones, as a session of play compacts some of them.
"$python" - "$world" <<'PY'
import os, random, sys
tables = sorted(os.path.join(r, f) for r, _, fs in os.walk(sys.argv[1]) for f in fs if f.endswith(".ldb"))
rng = random.Random(5)
for path in rng.sample(tables, max(1, len(tables) // 20)):
    size = os.path.getsize(path)
    os.remove(path)
    with open(path, "wb") as out:
        out.write(os.urandom(size))
PY
: >"$work/sent"
sleep 1
q backup "$name" >/dev/null 2>&1
verdict "5% changed" "$(sent)" 10

# Push time: a snapshot to a path that holds nothing yet, against rclone copy of the world.
snapshot="$(q snapshots --json 2>/dev/null | "$python" -c 'import json,sys
for line in sys.stdin:
    e = json.loads(line)
    if "result" in e: print(e["result"][0]["name"]); break')"
: >"$work/quarn.times"
: >"$work/rclone.times"
for ((i = 0; i < runs; i++)); do
    q remote add "rclone:dav:fresh-$i" >/dev/null
    start=$(now_ns)
    q push "$snapshot" >/dev/null 2>&1
    end=$(now_ns)
    echo $((end - start)) >>"$work/quarn.times"
    start=$(now_ns)
    rclone copy "$world" "dav:plain-$i" >/dev/null 2>&1
    end=$(now_ns)
    echo $((end - start)) >>"$work/rclone.times"
    q remote remove "rclone:dav:fresh-$i" >/dev/null
done
tq=$(median <"$work/quarn.times")
tr=$(median <"$work/rclone.times")
ratio=$(awk -v q="$tq" -v r="$tr" 'BEGIN { printf "%.2f", q / r }')
ok=$(awk -v r="$ratio" 'BEGIN { print (r <= 1.3) ? "ok" : "MISSED" }')
[ "$ok" = ok ] || status=1
printf '%-14s quarn push %.2f s, rclone copy %.2f s, ratio %s <= 1.3 %s\n' "push time" \
    "$(awk -v n="$tq" 'BEGIN { print n / 1e9 }')" "$(awk -v n="$tr" 'BEGIN { print n / 1e9 }')" "$ratio" "$ok"
echo "($runs runs of the push time, median; world $world_bytes bytes)"
exit $status
