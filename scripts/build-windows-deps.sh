#!/usr/bin/env bash
# Builds the libraries that Debian has no MinGW-w64 package of, for the Windows cross build, from
# Debian's own source packages at exactly the versions Debian ships for Linux here (the installed
# -dev packages), and installs them as static libraries into one prefix:
#   utf8proc, libdeflate, minizip (zlib's contrib code, against libz-mingw-w64-dev),
#   Snappy, xxHash, GoogleTest from /usr/src/googletest, and the header-only nlohmann-json (copied)
#   and Boost (linked: only its CRC is used).
# The result is cached: a second run with the same versions and the same script returns at once.
# Needs the packages and the deb-src entry that scripts/setup.sh installs.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
prefix="${QUARN_WINDOWS_DEPS:-$root/out/windows-deps}"
work="$root/out/windows-deps-build"
triple=x86_64-w64-mingw32
cc="$triple-gcc-posix"
toolchain="$root/cmake/mingw-w64-x86_64.cmake"
jobs="$(nproc)"

version_of() { dpkg-query -W -f='${Version}' "$1"; }
utf8proc_version="$(version_of libutf8proc-dev)"
libdeflate_version="$(version_of libdeflate-dev)"
minizip_version="$(version_of libminizip-dev)"
googletest_version="$(version_of googletest)"
json_version="$(version_of nlohmann-json3-dev)"
zlib_version="$(version_of libz-mingw-w64-dev)"
snappy_version="$(version_of libsnappy-dev)"
xxhash_version="$(version_of libxxhash-dev)"
boost_version="$(version_of libboost-dev)"

stamp="utf8proc $utf8proc_version
libdeflate $libdeflate_version
minizip $minizip_version
googletest $googletest_version
nlohmann-json $json_version
zlib $zlib_version
snappy $snappy_version
xxhash $xxhash_version
boost $boost_version
$(sha256sum "$0" "$toolchain" | cut -d' ' -f1)"
if [ -f "$prefix/.built" ] && [ "$(cat "$prefix/.built")" = "$stamp" ]; then
  echo "Windows libraries are up to date in $prefix"
  exit 0
fi

rm -rf "$prefix" "$work/build"
mkdir -p "$prefix/include" "$prefix/lib/pkgconfig" "$work/src" "$work/build"

# Unpacks (once) the Debian source package of that exact version and prints its folder.
debian_source() {  # package version
  local package="$1" version="$2" upstream folder
  upstream="${version#*:}"
  upstream="${upstream%-*}"
  folder="$work/src/$package-$upstream"
  if [ ! -d "$folder" ]; then
    (cd "$work/src" && apt-get source -q "$package=$version" >/dev/null 2>"$work/src/$package.log") || {
      cat "$work/src/$package.log" >&2
      echo "cannot fetch the source of $package $version: is the deb-src entry there (scripts/setup.sh)?" >&2
      exit 1
    }
  fi
  echo "$folder"
}

# Configures a CMake project with the cross toolchain in $work/build/NAME (static where the project
# lets it choose, Release, installing into the prefix) and builds TARGET ("all" for everything).
# The configure step's output is shown only when it fails.
cmake_cross() {  # name source target [cmake options...]
  local name="$1" source="$2" target="$3" build="$work/build/$1"
  shift 3
  cmake -S "$source" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DQUARN_WINDOWS_DEPS="$prefix" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" "$@" >"$build.log" 2>&1 || {
    cat "$build.log" >&2
    exit 1
  }
  cmake --build "$build" -j"$jobs" --target "$target" >/dev/null
}

# Builds LIBRARY with the project's own Makefile, in a fresh copy of its source in $work/build/NAME.
make_cross() {  # name source library
  rm -rf "$work/build/$1" && cp -a "$2" "$work/build/$1"
  make -C "$work/build/$1" -j"$jobs" CC="$cc" AR="$triple-ar" "$3" >/dev/null
}

write_pc() {  # name version cflags libs
  cat > "$prefix/lib/pkgconfig/$1.pc" <<EOF
prefix=$prefix
includedir=\${prefix}/include
libdir=\${prefix}/lib

Name: $1
Description: $1 for $triple (static)
Version: $2
Cflags: $3
Libs: $4
EOF
}

echo "utf8proc $utf8proc_version"
src="$(debian_source utf8proc "$utf8proc_version")"
cmake_cross utf8proc "$src" all -DBUILD_SHARED_LIBS=OFF
cmake --install "$work/build/utf8proc" >/dev/null
rm -f "$prefix/lib/pkgconfig/libutf8proc.pc"
write_pc libutf8proc "${utf8proc_version%-*}" "-I\${includedir} -DUTF8PROC_STATIC" "-L\${libdir} -lutf8proc"

echo "libdeflate $libdeflate_version"
src="$(debian_source libdeflate "$libdeflate_version")"
make_cross libdeflate "$src" libdeflatestatic.lib
cp "$work/build/libdeflate/libdeflatestatic.lib" "$prefix/lib/libdeflate.a"
cp "$src/libdeflate.h" "$prefix/include/"
write_pc libdeflate "${libdeflate_version%-*}" "-I\${includedir}" "-L\${libdir} -ldeflate"

echo "minizip $minizip_version"
src="$(debian_source minizip "$minizip_version")"
mkdir -p "$work/build/minizip" "$prefix/include/minizip"
objects=()
for unit in ioapi zip unzip mztools iowin32; do
  # crc tables: z_crc_t and unsigned long are both 32 bits wide on Windows.
  "$cc" -O2 -Wno-incompatible-pointer-types -c "$src/$unit.c" -o "$work/build/minizip/$unit.o"
  objects+=("$work/build/minizip/$unit.o")
done
"$triple-ar" rcs "$prefix/lib/libminizip.a" "${objects[@]}"
for header in ioapi.h zip.h unzip.h mztools.h iowin32.h crypt.h; do cp "$src/$header" "$prefix/include/minizip/"; done
# As Debian's minizip.pc, plus the parent folder so that <minizip/zip.h> works too.
write_pc minizip "${minizip_version%-*}" "-I\${includedir}/minizip -I\${includedir}" "-L\${libdir} -lminizip -lz"

echo "snappy $snappy_version"
src="$(debian_source snappy "$snappy_version")"
# Debian's package adds a static library beside the shared one: built shared, the static one's
# file is the only libsnappy.a.
cmake_cross snappy "$src" snappy-static -DBUILD_SHARED_LIBS=ON -DSNAPPY_BUILD_TESTS=OFF -DSNAPPY_BUILD_BENCHMARKS=OFF
cp "$work/build/snappy/libsnappy.a" "$prefix/lib/"
cp "$src/snappy.h" "$src/snappy-sinksource.h" "$src/snappy-c.h" "$work/build/snappy/snappy-stubs-public.h" "$prefix/include/"
write_pc snappy "${snappy_version%-*}" "-I\${includedir}" "-L\${libdir} -lsnappy"

echo "xxhash $xxhash_version"
src="$(debian_source xxhash "$xxhash_version")"
make_cross xxhash "$src" libxxhash.a
cp "$work/build/xxhash/libxxhash.a" "$prefix/lib/"
cp "$src/xxhash.h" "$prefix/include/"
write_pc libxxhash "${xxhash_version%-*}" "-I\${includedir}" "-L\${libdir} -lxxhash"

echo "boost $boost_version (headers)"
ln -sfn /usr/include/boost "$prefix/include/boost"

echo "googletest $googletest_version"
cmake_cross googletest /usr/src/googletest all -DBUILD_SHARED_LIBS=OFF -Dgtest_force_shared_crt=OFF
cmake --install "$work/build/googletest" >/dev/null

echo "nlohmann-json $json_version (headers)"
cp -a /usr/include/nlohmann "$prefix/include/"
mkdir -p "$prefix/share/cmake"
cp -a /usr/share/cmake/nlohmann_json "$prefix/share/cmake/"

printf '%s' "$stamp" > "$prefix/.built"
echo "Windows libraries built into $prefix"
