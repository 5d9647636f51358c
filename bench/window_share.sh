#!/usr/bin/env bash
# The window's share of a core (processor seconds of the program's process
# over wall seconds), never a pass/fail test: the intro whole and bbsad 60 s,
# each with --present newest and --present blend, under Xvfb (SCREEN,
# 1280x1024 unless given, 24 bits) with SDL's dummy audio driver, the window
# at its default size unless WINDOW_ARGS gives more options ("--fullscreen").
# With two builds, each pair runs side by side (the same run of both builds
# at once, in one Xvfb), REPEATS times.
#
#   [SCREEN=1920x1080] [WINDOW_ARGS=--fullscreen] bench/window_share.sh BUILD_DIR [OTHER_BUILD_DIR] [REPEATS]
#
# Needs xvfb. Prints a Markdown table, one row a run and build (medians).
set -euo pipefail
a=$(cd "${1:?usage: window_share.sh BUILD_DIR [OTHER_BUILD_DIR] [REPEATS]}" && pwd)
b=${2:+$(cd "$2" && pwd)}
reps=${3:-1}
work=$(mktemp -d)
trap 'kill "${xvfb:-0}" 2>/dev/null || true; rm -rf "$work"' EXIT

exec 3<>"$work/display"
Xvfb -displayfd 3 -screen 0 "${SCREEN:-1280x1024}x24" >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -1 "$work/display")" SDL_AUDIODRIVER=dummy

# one NAME BUILD PROGRAM ARGS...: a windowed run in a fresh folder; appends
# its share (per cent of a core) to NAME.share.
one() {
  local name=$1 build=$2 prog=$3 dir
  shift 3
  dir=$(mktemp -d -p "$work")
  cp "$build/run/moduul.s3m" "$dir/"
  # shellcheck disable=SC2086 # WINDOW_ARGS: options, split at blanks
  (cd "$dir" && /usr/bin/time -f "%e %U %S" -o "$dir/time" "$build/run/$prog" "$@" ${WINDOW_ARGS:-} >/dev/null 2>&1) || true
  awk '{printf "%.2f\n", 100 * ($2 + $3) / $1}' "$dir/time" >>"$work/$name.share"
}

runs=(
  "intro-newest intro --keys 0.5:enter"
  "intro-blend intro --keys 0.5:enter --present blend"
  "bbsad-newest bbsad --until 60"
  "bbsad-blend bbsad --until 60 --present blend"
)
for _ in $(seq "$reps"); do
  for r in "${runs[@]}"; do
    read -r -a w <<<"$r"
    pids=()
    one "${w[0]}-a" "$a" "${w[@]:1}" &
    pids+=($!)
    if [ -n "$b" ]; then
      one "${w[0]}-b" "$b" "${w[@]:1}" &
      pids+=($!)
    fi
    wait "${pids[@]}"  # not Xvfb
  done
done

median() { sort -n "$1" | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
echo "| Run | $(basename "$a") | ${b:+$(basename "$b") |}"
echo "|---|---|${b:+---|}"
for r in "${runs[@]}"; do
  n=${r%% *}
  printf '| %s | %s %% (%s) |' "$n" "$(median "$work/$n-a.share")" "$(paste -sd' ' "$work/$n-a.share")"
  [ -z "$b" ] || printf ' %s %% (%s) |' "$(median "$work/$n-b.share")" "$(paste -sd' ' "$work/$n-b.share")"
  echo
done
