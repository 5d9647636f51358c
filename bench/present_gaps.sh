#!/usr/bin/env bash
# The window's pictures on the wall clock, and what the window costs (never a
# pass/fail test). For each build given, one run at a time in a window under
# Xvfb (1280x1024x24; SDL says no refresh rate there, so the host takes
# 60 Hz) with SDL's dummy audio driver:
#   - intro, whole (--keys 0.5:enter), --present newest and --present blend;
#   - bbsad, 60 s;
#   - intro, 30 s, SDL_RENDER_DRIVER=software: whether an OpenGL driver is
#     mapped (libGL, llvmpipe, swrast in /proc/PID/maps).
# Each run has bench/present_times.c preloaded, which notes the moment of
# every picture handed to SDL for the screen (any build, old or new), writes
# --frame-hashes, and has HOST_PRESENT_LOG set (builds that keep it: every
# display refresh the host handled, its moment in virtual time, and the
# refreshes it missed). From the two, for --present newest: the refreshes
# whose picture (the newest frame at or before the refresh's moment) differs
# from the refresh before's, and of them those that did not get it in time.
#
#   bench/present_gaps.sh BUILD_DIR [BUILD_DIR...]
#
# INTRO_SECONDS=N limits the intro runs to N seconds of virtual time; KEEP=1
# keeps the runs' files (the folder is named on standard error). Needs xvfb
# and a C compiler. Prints Markdown tables.
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: present_gaps.sh BUILD_DIR [BUILD_DIR...]" >&2; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'kill "${xvfb:-0}" 2>/dev/null || true; [ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT
[ -z "${KEEP:-}" ] || echo "present_gaps: the runs' files are in $work" >&2
cc -O2 -shared -fPIC -o "$work/present_times.so" "$here/present_times.c" -ldl

# A display of our own, on the first free number.
exec 3<> "$work/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -1 "$work/display")" SDL_AUDIODRIVER=dummy
refresh_ms=$(awk 'BEGIN{print 1000/60}')

# run NAME BINARY ARGS...: one windowed run in a fresh folder; leaves
# NAME.time (wall s, user s, system s, peak KiB), NAME.shim, NAME.host,
# NAME.hashes.
run() {
  local name=$1 bin=$2
  shift 2
  mkdir -p "$work/$name"
  cp "$(dirname "$bin")/moduul.s3m" "$work/$name/" 2>/dev/null || true
  (cd "$work/$name" && LD_PRELOAD="$work/present_times.so" PRESENT_TIMES_OUT="$work/$name.shim" \
    HOST_PRESENT_LOG="$work/$name.host" /usr/bin/time -f "%e %U %S %M" -o "$work/$name.time" \
    "$bin" "$@" --frame-hashes "$work/$name.hashes" >/dev/null 2>&1)
}

# The gaps between pictures, in display refreshes (T = 1/60 s): shorter
# than a refresh, one refresh (0.75-1.25 T), two (1.25-2.25 T: a refresh
# went by without a new picture), and longer (the picture stood still, or
# more refreshes went by).
gaps() {
  awk -v t="$refresh_ms" 'NR > 1 {
      g = ($1 - p) / 1e6; n++
      if (g < 0.75 * t) a++; else if (g < 1.25 * t) { b++; s += g; ss += g * g }
      else if (g < 2.25 * t) c++; else d++
    } { p = $1 }
    END {
      if (n == 0) { printf "| 0 | | | | |"; exit }
      m = b ? s / b : 0; sd = b ? sqrt(ss / b - m * m) : 0
      printf "| %d | %.1f %% | %.1f %% (%.2f +- %.2f ms) | %.1f %% | %.1f %% |",
        n + 1, 100 * a / n, 100 * b / n, m, sd, 100 * c / n, 100 * d / n }' "$1"
}

# From the host's own log and the frame hashes: refreshes that had a new
# picture to show, and of them the ones missed (passed while the machine was
# busy; each counted as one that had a new picture), shown more than half a
# refresh late, or not shown (newest only: its due frame, the newest at or
# before its moment, differs in picture from the refresh before's, and the
# window drew nothing or another frame). Blend: every refresh it drew.
misses() {
  [ -s "$1" ] || { echo "| (no host log) | | | | |"; return; }
  awk -v t="$refresh_ms" -v mode="$3" '
    FILENAME == ARGV[1] { hash[$1] = $3; next }
    {
      missed = $4
      if (mode == "blend") { if ($3 == 1) { n++; if (($2 - $1) / 1e6 > t / 2) late++ } next }
      due = int($5 * 25175000 / 359200e9)
      changed = (NR_host++ == 0) ? $3 : hash[due] != hash[prev]
      prev = due
      if (!changed) next
      n++
      if ($3 != 1 || $6 != due) wrong++
      else if (($2 - $1) / 1e6 > t / 2) late++
    }
    END { n += missed; printf "| %d | %d | %d | %d | %.2f %% |", n, missed, late, wrong,
      n ? 100 * (missed + late + wrong) / n : 0 }' "$2" "$1"
}

cost() {
  read -r w u s k <"$1"
  awk -v w="$w" -v u="$u" -v s="$s" -v k="$k" 'BEGIN{printf "| %.1f | %.2f | %.1f %% | %.1f |", w, u + s, 100 * (u + s) / w, k / 1024}'
}

keys="--keys 0.5:enter"
n=0
for build in "$@"; do
  build=$(cd "$build" && pwd)
  n=$((n + 1))
  intro="$build/run/intro" bbsad="$build/run/bbsad"
  until_intro=${INTRO_SECONDS:-}
  if [ -z "$until_intro" ]; then
    # The intro's length: the last frame of a headless run.
    mkdir -p "$work/$n-length"
    cp "$build/run/moduul.s3m" "$work/$n-length/"
    (cd "$work/$n-length" && "$intro" --headless $keys --frame-hashes hashes.txt >/dev/null)
    until_intro=$(tail -1 "$work/$n-length/hashes.txt" | awk '{print $2}')
  fi
  run "$n-intro-newest" "$intro" $keys --until "$until_intro"
  run "$n-intro-blend" "$intro" $keys --until "$until_intro" --present blend
  run "$n-bbsad" "$bbsad" --until 60
  # SDL's software renderer: what the process has mapped 10 s in.
  mkdir -p "$work/$n-software"
  cp "$build/run/moduul.s3m" "$work/$n-software/"
  (cd "$work/$n-software" && SDL_RENDER_DRIVER=software exec /usr/bin/time -f "%e %U %S %M" \
    -o "$work/$n-intro-software.time" "$intro" $keys --until 30 >/dev/null 2>&1) &
  timer=$!
  sleep 10
  pid=$(pgrep -P "$timer" | head -1 || true)
  gl="?"
  [ -n "$pid" ] && gl=$(grep -cE 'libGL|llvmpipe|swrast' "/proc/$pid/maps" || true)
  wait "$timer"

  echo "### $build"
  echo
  echo "| Run | Wall s | CPU s | Share of one core | Peak MiB |"
  echo "|---|---|---|---|---|"
  for r in intro-newest intro-blend bbsad intro-software; do
    echo "| $r $(cost "$work/$n-$r.time")"
  done
  echo
  echo "SDL_RENDER_DRIVER=software: $gl mappings of libGL/llvmpipe/swrast."
  echo
  echo "| Run | Pictures | < 0.75 T | 1 refresh | 2 refreshes | longer |"
  echo "|---|---|---|---|---|---|"
  for r in intro-newest intro-blend bbsad; do
    echo "| $r $(gaps "$work/$n-$r.shim")"
  done
  echo
  echo "| Run | Refreshes with a new picture | Missed | Late > T/2 | Not shown | Without their picture |"
  echo "|---|---|---|---|---|---|"
  for r in intro-newest intro-blend bbsad; do
    mode=newest
    [ "$r" = intro-blend ] && mode=blend
    echo "| $r $(misses "$work/$n-$r.host" "$work/$n-$r.hashes" "$mode")"
  done
  echo
done
