#!/usr/bin/env bash
# The web build: the page in BUILD/web, from the native build in BUILD
# (whose tools generate the embedded data), libopenmpt built with emcc from
# Debian's source package (BUILD/web-libopenmpt, kept across runs) and the
# emscripten project host/web (BUILD/web-cmake).
#
#   host/web/build.sh [BUILD]      (BUILD defaults to build/)
#
# Needs Debian's emscripten (and dpkg-dev for the source package); run by
# `./setup.sh web` and `./setup.sh test`. A second run rebuilds only what
# changed. Nothing is downloaded but Debian's source package of libopenmpt.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$top/build}
mkdir -p "$build"
build=$(cd "$build" && pwd)
jobs=$(nproc 2>/dev/null || echo 2)

# Emscripten's JavaScript tools find their modules in Debian's node folder,
# which a node from elsewhere does not search.
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}

# The native build first: its tools write the data the page embeds.
[ -f "$build/CMakeCache.txt" ] || cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" -j"$jobs"

"$top/host/web/libopenmpt.sh" "$build/web-libopenmpt"

if [ ! -f "$build/web-cmake/CMakeCache.txt" ]; then
  emcmake cmake -S "$top/host/web" -B "$build/web-cmake" -DCMAKE_BUILD_TYPE=Release \
    -DNATIVE_BUILD="$build" -DOPENMPT_PREFIX="$build/web-libopenmpt/prefix" -DWEB_OUT="$build/web"
fi
cmake --build "$build/web-cmake" -j"$jobs"
echo "web: the page is in $build/web"
