#!/usr/bin/env bash
# Builds the project and then starts a program, runs the tests or serves the
# page:
#   ./setup.sh intro [host options...]   build, then run intro (build/run/intro)
#   ./setup.sh bbsad [host options...]   build, then run bbsad the same way
#   ./setup.sh test                      build (the web build too), then run every test
#                                        through CTest, the browser tests included
#   ./setup.sh web [PORT]                build the page, serve it on localhost (PORT, 8080)
# Installs the Debian 12 packages each target needs first (through sudo when
# not root), and reuses build/ on later runs. intro and bbsad build the
# programs alone (a new build folder without the tests); test builds
# everything. A program runs in the folder setup.sh was started from, with
# the options as given: outputs named there land there, and the program
# keeps its own files (MIDAS.CFG) as it does from anywhere (README, "Where
# files go").
set -euo pipefail
caller=$PWD
cd "$(dirname "$0")"
top=$PWD

what=${1:-intro}
[ $# -gt 0 ] && shift
case "$what" in
  intro|bbsad|test|web) ;;
  *)
    echo "setup: unknown target '$what' (use intro, bbsad, test or web)" >&2
    exit 2 ;;
esac

# What the programs need to build and run.
packages=(build-essential cmake pkg-config libsdl2-dev libpng-dev zlib1g-dev
          libopenmpt-dev libsndfile1-dev console-data)
# The tests: GoogleTest, Google Benchmark (the benchmarks are built with the
# tests), AdPlug (the reference OPL emulator the OPL2 tests run beside ours),
# ffmpeg (the recording tests), dpkg-dev and lintian (the Debian package's
# test: its dependencies, and Debian's checks of it).
if [ "$what" = test ]; then packages+=(libgtest-dev libbenchmark-dev libadplug-dev ffmpeg dpkg-dev lintian); fi
# The web build: emscripten, dpkg-dev (libopenmpt's source package), python3
# (the page's server), chromium and node with npm (the browser tests).
if [ "$what" = test ] || [ "$what" = web ]; then
  packages+=(emscripten dpkg-dev python3)
  [ "$what" = test ] && packages+=(chromium)
  command -v node > /dev/null || packages+=(nodejs)
  command -v npm > /dev/null || [ "$what" = web ] || packages+=(npm)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing Debian packages: ${missing[*]}"
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo=sudo
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get update -q
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

jobs=$(nproc 2>/dev/null || echo 2)
# A new build folder is configured with the tests for test, without them
# otherwise; test turns them on in a folder that was made without them, and
# one whose packages just came is configured again (the reference library
# is looked for at configure time).
if [ "$what" = test ]; then
  if [ ! -f build/CMakeCache.txt ] || [ ${#missing[@]} -gt 0 ] || ! grep -q '^BUILD_TESTING:BOOL=ON' build/CMakeCache.txt; then
    cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON
  fi
elif [ ! -f build/CMakeCache.txt ]; then
  cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF
fi
cmake --build build -j"$jobs"

web_build() {
  host/web/build.sh build
}
# The browser tests' npm packages (tests/web/package-lock.json), installed
# again only when the lock file changed.
npm_packages() {
  if ! cmp -s tests/web/package-lock.json tests/web/node_modules/.installed-lock.json; then
    (cd tests/web && npm ci --no-audit --no-fund)
    cp tests/web/package-lock.json tests/web/node_modules/.installed-lock.json
  fi
}

case "$what" in
  intro|bbsad)
    cd "$caller"
    exec "$top/build/run/$what" "$@" ;;
  test)
    web_build
    npm_packages
    cd build
    exec ctest --output-on-failure -j"$jobs" ;;
  web)
    web_build
    port=${1:-8080}
    echo "setup: the page is served at http://127.0.0.1:$port/ (?program=intro or ?program=bbsad); Ctrl+C ends"
    exec python3 -m http.server --bind 127.0.0.1 --directory build/web "$port" ;;
esac
