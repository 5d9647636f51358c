#!/usr/bin/env bash
# Whole runs of both programs, every output kept, to hold a speed-up to the
# rule that it changes nothing: record them once with a build taken as the
# reference, then check any later build against them byte for byte (frame
# hashes, WAV, event log, text screen, OPL2 capture, standard output, exit
# code). Never part of the test run: a set takes a minute or two.
#
#   bench/exact_runs.sh record BUILD_DIR OUT_DIR   # OUT_DIR/<run>/...
#   bench/exact_runs.sh check  BUILD_DIR OUT_DIR   # exit 1 on any difference
#
# The runs: the intro through every scene, with Esc held across scene ends
# and within the fire scene, at half and double speed; the advert to its
# closing line at 60 s and at other moments, 600 s of it, and at both
# speeds. Each run also goes once without --wav (nobody hears the sound, so
# the sound takes its other path) with its frame hashes and log.
set -euo pipefail
mode=${1:?usage: exact_runs.sh record|check BUILD_DIR OUT_DIR}
build=$(cd "${2:?usage: exact_runs.sh record|check BUILD_DIR OUT_DIR}" && pwd)
out=${3:?usage: exact_runs.sh record|check BUILD_DIR OUT_DIR}
case $mode in record | check) ;; *) echo "exact_runs.sh: record or check, not '$mode'" >&2; exit 2 ;; esac
mkdir -p "$out"
out=$(cd "$out" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# name program options...
runs=(
  "intro-enter intro --keys 0.5:enter"
  "intro-esc-held intro --keys 0.5:enter,20:esc+,31:esc-"
  "intro-esc-fire intro --keys 0.5:enter,47.3:esc"
  "intro-esc-late intro --keys 0.5:enter,66:esc+,71.2:esc-"
  "intro-slow intro --keys 0.5:enter --speed 0.5"
  "intro-fast intro --keys 0.5:enter --speed 2"
  "bbsad-esc60 bbsad --keys 60:esc"
  "bbsad-esc13 bbsad --keys 13.37:esc"
  "bbsad-600 bbsad --until 600"
  "bbsad-slow bbsad --keys 30:esc --speed 0.5"
  "bbsad-fast bbsad --keys 30:esc --speed 2"
)

run_one() { # dir program options... -> files in dir
  local dir=$1 prog=$2
  shift 2
  rm -rf "$dir" && mkdir -p "$dir"
  local opl=()
  [ "$prog" = bbsad ] && opl=(--opl "$dir/opl.dro")
  (cd "$work" && cp "$build/run/moduul.s3m" . && rm -f MIDAS.CFG &&
    "$build/run/$prog" --headless "$@" --frame-hashes "$dir/hashes.txt" --wav "$dir/sound.wav" \
      --log "$dir/log.jsonl" --text "$dir/text.txt" "${opl[@]}" >"$dir/stdout.txt" 2>"$dir/stderr.txt"
    echo $? >"$dir/exit.txt") || true
  (cd "$work" && rm -f MIDAS.CFG &&
    "$build/run/$prog" --headless "$@" --frame-hashes "$dir/quiet-hashes.txt" --log "$dir/quiet-log.jsonl" \
      >"$dir/quiet-stdout.txt" 2>&1
    echo $? >"$dir/quiet-exit.txt") || true
}

failed=0
for r in "${runs[@]}"; do
  read -r -a words <<<"$r"
  name=${words[0]}
  if [ "$mode" = record ]; then
    run_one "$out/$name" "${words[@]:1}"
    printf '%-16s recorded: %s frames, exit %s\n' "$name" "$(wc -l <"$out/$name/hashes.txt")" "$(cat "$out/$name/exit.txt")"
  else
    run_one "$work/$name" "${words[@]:1}"
    bad=""
    for f in "$out/$name"/*; do
      cmp -s "$f" "$work/$name/$(basename "$f")" || bad="$bad $(basename "$f")"
    done
    if [ -n "$bad" ]; then
      printf '%-16s DIFFERS:%s\n' "$name" "$bad"
      failed=1
    else
      printf '%-16s same\n' "$name"
    fi
  fi
done
exit $failed
