#!/usr/bin/env bash
# Builds libopenmpt for the web (WebAssembly, static, with emcc) from Debian's
# own source package of the libopenmpt the native build uses, into a build
# folder: the source comes through apt-get source with a deb-src list made
# from this machine's own apt sources, kept in a private apt state there.
#
#   host/web/libopenmpt.sh OUT
#
# leaves OUT/prefix/{include,lib} (libopenmpt.a and its headers). A second
# run with the same version does nothing. Optional codecs are off (no mpg123,
# ogg, vorbis, zlib, portaudio...): the intro plays an S3M module.
set -euo pipefail

out=${1:?usage: libopenmpt.sh OUT}
mkdir -p "$out"
out=$(cd "$out" && pwd)
version=$(dpkg-query -W -f='${Version}' libopenmpt-dev 2>/dev/null || true)
if [ -z "$version" ]; then
  echo "libopenmpt.sh: the native libopenmpt-dev is not installed (its version is the one built)" >&2
  exit 1
fi
stamp="$out/prefix/.built-$version"
[ -f "$stamp" ] && exit 0

# A deb-src list from the machine's sources: deb822 files (Types: deb) and
# one-line lists (deb URI SUITE...) alike.
apt_dir="$out/apt"
rm -rf "$apt_dir"
mkdir -p "$apt_dir/sources.list.d" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
n=0
for f in /etc/apt/sources.list.d/*.sources; do
  [ -f "$f" ] || continue
  sed -e 's/^Types:.*$/Types: deb-src/' "$f" > "$apt_dir/sources.list.d/src$n.sources"
  n=$((n + 1))
done
for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
  [ -f "$f" ] || continue
  sed -n -e 's/^[[:space:]]*deb[[:space:]]/deb-src /p' "$f" > "$apt_dir/sources.list.d/src$n.list"
  n=$((n + 1))
done
apt_opts=(-o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts="$apt_dir/sources.list.d"
          -o Dir::State::Lists="$apt_dir/lists" -o Dir::Cache="$apt_dir/cache")
# apt's download user cannot read a root-owned private folder.
[ "$(id -u)" -eq 0 ] && apt_opts+=(-o APT::Sandbox::User=root)
echo "libopenmpt.sh: fetching Debian's source of libopenmpt $version"
apt-get -q "${apt_opts[@]}" update > "$out/apt-update.log" 2>&1 ||
  { cat "$out/apt-update.log" >&2; exit 1; }

src_dir="$out/src"
rm -rf "$src_dir"
mkdir -p "$src_dir"
(cd "$src_dir" && apt-get -q "${apt_opts[@]}" source --download-only "libopenmpt=$version" > ../apt-source.log 2>&1) ||
  { cat "$out/apt-source.log" >&2; exit 1; }
dsc=$(ls "$src_dir"/libopenmpt_*.dsc)
dpkg-source -x "$dsc" "$src_dir/libopenmpt" > "$out/dpkg-source.log" 2>&1 ||
  { cat "$out/dpkg-source.log" >&2; exit 1; }

echo "libopenmpt.sh: building libopenmpt $version with emcc"
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}
rm -rf "$out/prefix"
cd "$src_dir/libopenmpt"
emconfigure ./configure --host=wasm32 --prefix="$out/prefix" --disable-shared --enable-static \
  --disable-openmpt123 --disable-examples --disable-tests --disable-doxygen-doc \
  --without-zlib --without-mpg123 --without-ogg --without-vorbis --without-vorbisfile \
  --without-portaudio --without-portaudiocpp --without-sndfile --without-flac --without-pulseaudio \
  CFLAGS=-O2 CXXFLAGS=-O2 > "$out/configure.log" 2>&1 || { tail -30 "$out/configure.log" >&2; exit 1; }
emmake make -j"$(nproc 2>/dev/null || echo 2)" > "$out/make.log" 2>&1 || { tail -30 "$out/make.log" >&2; exit 1; }
make install > "$out/install.log" 2>&1 || { tail -30 "$out/install.log" >&2; exit 1; }
touch "$stamp"
echo "libopenmpt.sh: done: $out/prefix"
