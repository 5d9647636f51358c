#!/usr/bin/env bash
# Builds the project and then either starts intro in a window or runs the
# whole test suite:
#   ./setup.sh intro [host options...]   build, then run intro from build/run
#   ./setup.sh bbsad [host options...]   build, then run bbsad from build/run
#   ./setup.sh test                      build, then run every test through CTest
# Installs the Debian 12 packages it needs first (through sudo when not root),
# and reuses build/ on later runs.
set -euo pipefail
cd "$(dirname "$0")"

packages=(build-essential cmake pkg-config libsdl2-dev libpng-dev zlib1g-dev
          libgtest-dev libbenchmark-dev libopenmpt-dev libsndfile1-dev console-data)
what=${1:-intro}
[ $# -gt 0 ] && shift
# libadplug-dev: the reference OPL emulator the OPL2 tests run beside ours.
if [ "$what" = test ]; then packages+=(xvfb xauth sox ffmpeg libadplug-dev); fi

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
# A new build folder is configured, and so is one whose packages just came
# (the test target's reference library is looked for at configure time).
if [ ! -f build/CMakeCache.txt ] || [ ${#missing[@]} -gt 0 ]; then
  cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build build -j"$jobs"

case "$what" in
  intro|bbsad)
    cd build/run
    exec "./$what" "$@" ;;
  test)
    cd build
    exec ctest --output-on-failure -j"$jobs" ;;
  *)
    echo "setup: unknown target '$what' (use intro, bbsad or test)" >&2
    exit 2 ;;
esac
