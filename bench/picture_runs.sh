#!/usr/bin/env bash
# The picture's figures (never a pass/fail test):
#   the window's share of a core in fullscreen (Xvfb, SDL's dummy audio
#   driver), plain (nearest), sharp and with the monitor's look, for both
#   programs, on the surface path (what runs without a GPU) and on SDL's
#   software renderer (SDL_RENDER_DRIVER=software: the renderer path, drawn
#   by the processor);
#   recording speed (virtual seconds per wall second) of the whole intro to a
#   .mp4 at 1080p and 2160p, 60 fps, plain and with the look.
#
#   bench/picture_runs.sh BUILD_DIR [WINDOW_SECONDS] [SCREEN] [window|record|both]
#
# SCREEN is the Xvfb screen (default 1920x1080: the picture 1440 x 1080,
# which is under the 1200 rows the look's beams need, so the look there is
# the sharp picture; 2560x1440 shows the beams). Needs xvfb and ffmpeg.
# Prints Markdown tables.
set -euo pipefail
build=$(cd "${1:?usage: picture_runs.sh BUILD_DIR [WINDOW_SECONDS] [SCREEN] [window|record|both]}" && pwd)
secs=${2:-30}
screen=${3:-1920x1080}
what=${4:-both}
work=$(mktemp -d)
xvfb=""
trap 'if [ -n "$xvfb" ]; then kill "$xvfb" 2>/dev/null || true; fi; rm -rf "$work"' EXIT
cp "$build/run/moduul.s3m" "$work/"
cd "$work"
intro="$build/run/intro"
bbsad="$build/run/bbsad"

if [ "$what" != record ]; then
echo "## Window in fullscreen on a ${screen} Xvfb, ${secs} s of each program"
echo
echo "| Program | Path | Picture | Wall s | CPU s | Share of one core |"
echo "|---|---|---|---|---|---|"
Xvfb :97 -screen 0 "${screen}x24" -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
sleep 1
export DISPLAY=:97 SDL_AUDIODRIVER=dummy
for path in surface software; do
  for picture in nearest sharp crt; do
    case $picture in
      nearest) opts="--scale-filter nearest" ;;
      sharp) opts="--scale-filter sharp" ;;
      crt) opts="--look crt" ;;
    esac
    env=""
    [ "$path" = software ] && env="SDL_RENDER_DRIVER=software"
    # The two programs one after the other, each alone on the display.
    for program in intro bbsad; do
      mkdir -p "$program"
      cp moduul.s3m "$program/"
      keys=""
      [ "$program" = intro ] && keys="--keys 0.5:enter"
      (cd "$program" && env $env /usr/bin/time -f "%e %U %S" -o ../t.time "$build/run/$program" $keys --fullscreen \
        $opts --until "$secs" >/dev/null 2>&1)
      read -r w u s <t.time
      awk -v n="$program" -v p="$path" -v l="$picture" -v w="$w" -v u="$u" -v s="$s" \
        'BEGIN{printf "| %s | %s | %s | %.1f | %.2f | %.1f %% |\n", n, p, l, w, u+s, 100*(u+s)/w}'
    done
  done
done
kill "$xvfb" 2>/dev/null || true
xvfb=""
fi
[ "$what" = window ] && exit 0

echo
echo "## Recording the whole intro to .mp4 at 60 fps (virtual s per wall s)"
echo
echo "| Size | Look | Wall s | CPU s (with ffmpeg) | Virtual s per wall s | File MB |"
echo "|---|---|---|---|---|---|"
"$intro" --headless --keys 0.5:enter --frame-hashes hashes.txt >/dev/null
virt=$(tail -1 hashes.txt | awk '{print $2}')
for size in 1080p 2160p; do
  for look in plain crt; do
    /usr/bin/time -f "%e %U %S" -o r.time "$intro" --headless --keys 0.5:enter --record r.mp4 --video-size "$size" \
      --look "$look" >/dev/null 2>&1
    read -r w u s <r.time
    mb=$(stat -c %s r.mp4 | awk '{printf "%.1f", $1 / 1e6}')
    awk -v z="$size" -v l="$look" -v w="$w" -v u="$u" -v s="$s" -v v="$virt" -v m="$mb" \
      'BEGIN{printf "| %s | %s | %.1f | %.1f | %.2f | %s |\n", z, l, w, u+s, v/w, m}'
  done
done
