#!/usr/bin/env bash
# Renders resources/logo.svg (and logo-16.svg for the smallest size) into resources/logo.ico.
# Needs /usr/bin/python3 with python3-gi (GdkPixbuf's SVG loader) and ImageMagick's convert.
# ImageMagick stores the 256 px entry as PNG and the others as 32-bit BMP; gdk-pixbuf (the tray) reads the BMP ones.
set -euo pipefail
cd "$(dirname "$0")/../resources"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

sizes=(16 24 32 48 64 128 256)
/usr/bin/python3 - "$tmp" "${sizes[@]}" <<'PY'
import sys
import gi
gi.require_version('GdkPixbuf', '2.0')
from gi.repository import GdkPixbuf
out, sizes = sys.argv[1], [int(s) for s in sys.argv[2:]]
for s in sizes:
    src = 'logo-16.svg' if s <= 16 else 'logo.svg'
    GdkPixbuf.Pixbuf.new_from_file_at_size(src, s, s).savev(f'{out}/{s}.png', 'png', [], [])
PY

pngs=()
for s in "${sizes[@]}"; do pngs+=("$tmp/$s.png"); done
/usr/bin/convert "${pngs[@]}" "$tmp/logo.ico"
mv "$tmp/logo.ico" logo.ico
echo "wrote resources/logo.ico (${sizes[*]})"
