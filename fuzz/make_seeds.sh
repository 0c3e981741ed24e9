#!/usr/bin/env bash
# Makes the seed corpus of the fuzz target with hfsutils: small volumes cut after their
# last non-zero byte (the target reads what an input does not cover as zeros).
# Usage: fuzz/make_seeds.sh [OUT_DIR]   (default: fuzz/corpus)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
out="${1:-$here/corpus}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export HOME="$work"
mkdir -p "$out"
printf 'small file\n' > "$work/small"

# Cuts an image after its last non-zero byte, once the spare master block in the
# volume's second-to-last sector (which the engine never reads) is cleared.
trim() {
  python3 - "$1" "$2" <<'PY'
import sys
data = bytearray(open(sys.argv[1], 'rb').read())
data[-1024:] = bytes(1024)
open(sys.argv[2], 'wb').write(bytes(data).rstrip(b'\0'))
PY
}

blank() { dd if=/dev/zero of="$1" bs=512 count="$2" status=none; }

# An empty diskette.
blank "$work/empty.img" 2880
hformat -l Empty "$work/empty.img" >/dev/null
humount >/dev/null 2>&1 || true
trim "$work/empty.img" "$out/diskette-empty"

# A diskette with nested folders, a directory over several leaves and accented names.
blank "$work/full.img" 2880
hformat -l Full "$work/full.img" >/dev/null
hmkdir :Games
hmkdir :Games:Old
hcopy "$work/small" :Games:Old:Tetris
for i in $(seq 1 24); do hcopy "$work/small" ":Games:Entry $i with a longer name"; done
hmkdir ":R$(printf '\x8e')sum$(printf '\x8e')s"
hcopy "$work/small" ":R$(printf '\x8e')sum$(printf '\x8e')s:Caf$(printf '\x8e')"
hcopy "$work/small" ":$(printf '\x80')rger"
humount
trim "$work/full.img" "$out/diskette-folders"

# A cartridge: an Apple partition map with one HFS partition at sector 64.
python3 - "$work/cart.img" <<'PY'
import struct, sys
sectors = 4096
img = bytearray(sectors * 512)
img[0:2] = b'ER'
def entry(i, name, kind, start, size):
    s = 512 * (i + 1)
    img[s:s + 2] = b'PM'
    img[s + 4:s + 16] = struct.pack('>III', 2, start, size)
    img[s + 16:s + 16 + len(name)] = name
    img[s + 48:s + 48 + len(kind)] = kind
entry(0, b'Apple', b'Apple_partition_map', 1, 63)
entry(1, b'Mac', b'Apple_HFS', 64, sectors - 64)
open(sys.argv[1], 'wb').write(img)
PY
hformat -l Cart "$work/cart.img" 1 >/dev/null
hmkdir :Inside
hcopy "$work/small" :Inside:file
humount
trim "$work/cart.img" "$out/cartridge-map"
ls -l "$out"
