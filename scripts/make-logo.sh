#!/usr/bin/env bash
# Renders resources/logo.svg (and logo-16.svg for the smallest size) into resources/logo.ico.
# Needs /usr/bin/python3 with python3-gi (GdkPixbuf's SVG loader) and ImageMagick's convert.
# Every entry, 256 px included, is a 32-bit BMP: ImageMagick would store the 256 px one as PNG,
# and gdk-pixbuf's .ico reader returns noise for a file that holds a PNG entry. "-compress None"
# keeps ImageMagick to BMP; the check at the end reads the result back as gdk-pixbuf does.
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
/usr/bin/convert "${pngs[@]}" -compress None "$tmp/logo.ico"

# Each entry on its own and the whole file must give back the rendered images, pixel for pixel.
/usr/bin/python3 - "$tmp" "${sizes[@]}" <<'PY'
import struct
import sys
import gi
gi.require_version('GdkPixbuf', '2.0')
from gi.repository import GdkPixbuf
out, sizes = sys.argv[1], [int(s) for s in sys.argv[2:]]
ico = open(f'{out}/logo.ico', 'rb').read()


def decode(data):
    loader = GdkPixbuf.PixbufLoader()
    loader.write(data)
    loader.close()
    return loader.get_pixbuf()


def rgba(image):
    if not image.get_has_alpha():
        image = image.add_alpha(False, 0, 0, 0)
    row, width = image.get_rowstride(), image.get_width()
    pixels = image.get_pixels()
    return b''.join(pixels[y * row:y * row + width * 4] for y in range(image.get_height()))


def mean_difference(image, size):
    expected = rgba(GdkPixbuf.Pixbuf.new_from_file(f'{out}/{size}.png'))
    got = rgba(image)
    if image.get_width() != size or image.get_height() != size or len(got) != len(expected):
        return 255.0
    return sum(abs(a - b) for a, b in zip(got, expected)) / len(got)


failures = []
count = struct.unpack_from('<H', ico, 4)[0]
if count != len(sizes):
    failures.append(f'{count} entries, not {len(sizes)}')
for i in range(count):
    width, height, colours, _, planes, bits, length, offset = struct.unpack_from('<BBBBHHII', ico, 6 + 16 * i)
    size, data = width or 256, ico[offset:offset + length]
    if data.startswith(b'\x89PNG'):
        failures.append(f'{size} px entry is PNG')
        continue
    single = struct.pack('<HHHBBBBHHII', 0, 1, 1, width, height, colours, 0, planes, bits, length, 22) + data
    difference = mean_difference(decode(single), size)
    if difference > 0.5:
        failures.append(f'{size} px entry differs by {difference:.1f} on average')
whole = GdkPixbuf.Pixbuf.new_from_file(f'{out}/logo.ico')
difference = mean_difference(whole, max(sizes))
if difference > 0.5:
    failures.append(f'the whole file reads as {whole.get_width()} px, {difference:.1f} off on average')
if failures:
    sys.exit('logo.ico does not read back: ' + '; '.join(failures))
PY

mv "$tmp/logo.ico" logo.ico
echo "wrote resources/logo.ico (${sizes[*]}, all BMP)"
