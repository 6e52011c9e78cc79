#!/usr/bin/env bash
# Installs the library's two components into a temporary prefix, builds
# examples/vorel_example.c against the installed header through pkg-config
# and, as a CMake project, through find_package(vorel); runs both on a set
# and checks the picture they write. Also checks that the library exports
# the C API alone, under its SONAME.
#   libvorel_install_test.sh BUILD_DIR SOURCE_DIR VOREL_CLI [SANITIZE(ON|OFF)]
set -euo pipefail
build=$1
source=$2
vorel=$3
# A library built with the sanitizers needs programs built with them, so
# that their runtime comes first.
cflags=()
[[ ${4:-OFF} == ON ]] && cflags=(-fsanitize=address,undefined)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for component in libvorel0 libvorel_dev; do
  cmake --install "$build" --prefix "$work/prefix" --component "$component" >/dev/null
done
lib=$(find "$work/prefix" -name 'libvorel.so.0' | head -1)
[[ -n $lib ]] || { echo "no libvorel.so.0 installed"; exit 1; }
soname=$(objdump -p "$lib" | awk '$1 == "SONAME" { print $2 }')
[[ $soname == libvorel.so.0 ]] || { echo "SONAME is $soname"; exit 1; }
others=$(nm -D --defined-only "$lib" | awk '{ print $3 }' | grep -v '^vorel_' | grep -v '^VOREL_0$' || true)
[[ -z $others ]] || { echo "exported beyond the API:"; echo "$others"; exit 1; }

export PKG_CONFIG_PATH
PKG_CONFIG_PATH=$(dirname "$(find "$work/prefix" -name vorel.pc)")
libdir=$(dirname "$lib")
cc -std=c99 -Wall -Wextra -Werror "${cflags[@]}" "$source/examples/vorel_example.c" \
  $(pkg-config --cflags --libs vorel) -o "$work/example"

# The CMake package: a project of the example alone.
mkdir -p "$work/cmake_project"
cat >"$work/cmake_project/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.22)
project(vorel_example C)
find_package(vorel 0 REQUIRED CONFIG)
add_executable(vorel_example "$source/examples/vorel_example.c")
target_link_libraries(vorel_example PRIVATE vorel::vorel)
CMAKE
cmake -S "$work/cmake_project" -B "$work/cmake_build" -DCMAKE_PREFIX_PATH="$work/prefix" \
  -DCMAKE_C_FLAGS="${cflags[*]}" >/dev/null
cmake --build "$work/cmake_build" >/dev/null

# Two pictures of 5 x 4 that differ in one pixel, written as PNG by python3.
mkdir -p "$work/example_set" "$work/out"
python3 - "$work/example_set" <<'PY'
import struct, sys, zlib
def png(path, pixels, w, h):
    raw = b"".join(b"\0" + bytes(pixels[y * w * 3:(y + 1) * w * 3]) for y in range(h))
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0)) +
                chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))
a = [(7 * i + 40) % 256 for i in range(5 * 4 * 3)]
png(sys.argv[1] + "/a.png", a, 5, 4)
a[20] ^= 0x5A
png(sys.argv[1] + "/b.png", a, 5, 4)
PY
"$vorel" encode --progress none -q -o "$work/out" "$work/example_set"/*.png >/dev/null
run=$(ls -d "$work/out"/Vorel_*)
for example in "$work/example" "$work/cmake_build/vorel_example"; do
  listing=$(LD_LIBRARY_PATH=$libdir "$example" "$run")
  [[ $listing == *"example_set\\b.png 5x4"* ]] || { echo "listing: $listing"; exit 1; }
  LD_LIBRARY_PATH=$libdir "$example" "$run" 'EXAMPLE_SET/B.PNG' "$work/b.ppm"
  "$vorel" cat --type bmp "$run" 'example_set\b.png' >"$work/b.bmp"
  # The BMP's rows are bottom-up BGR with padding; compare through python3.
  python3 - "$work/b.ppm" "$work/b.bmp" <<'PY'
import struct, sys
ppm = open(sys.argv[1], "rb").read()
header, pixels = ppm.split(b"\n255\n", 1)
w, h = map(int, header.split()[1:3])
bmp = open(sys.argv[2], "rb").read()
offset = struct.unpack_from("<I", bmp, 10)[0]
row = (w * 3 + 3) // 4 * 4
for y in range(h):
    src = bmp[offset + (h - 1 - y) * row: offset + (h - 1 - y) * row + w * 3]
    rgb = bytes(b for x in range(w) for b in src[3 * x: 3 * x + 3][::-1])
    if rgb != pixels[y * w * 3:(y + 1) * w * 3]:
        sys.exit("row %d differs" % y)
PY
done
echo "ok"
