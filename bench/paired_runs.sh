#!/usr/bin/env bash
# Headless whole runs against the reference players, in pairs on one pinned
# core (never a pass/fail test): each repeat runs ours and the reference
# one after the other on the same core, and the figure is the median over
# the repeats of each pair's ratio of processor seconds (user + system:
# the OPL2 and the module are mixed on a thread of their own, which on one
# core adds to the machine's time):
#   - the whole intro plain, and with every output (--frame-hashes --wav
#     --text --log), against openmpt123 rendering moduul.s3m for as long
#     (44100 Hz stereo, linear interpolation, to a WAV file); and what
#     --wav alone adds to a plain run (the sound kit's mixing and the file),
#     taken within each pair, against the same;
#   - bbsad 600 s --wav against adplay (AdPlug's Nuked OPL3) playing
#     bbsad's own DRO capture of those 600 s to a WAV file.
# With a second build, its runs join each pair (old and new side by side).
#
#   bench/paired_runs.sh BUILD_DIR [OTHER_BUILD_DIR] [REPEATS] [CORE]
#
# Needs openmpt123 and adplay (Debian packages of those names; the build
# never does). Prints a Markdown table.
set -euo pipefail
usage="usage: paired_runs.sh BUILD_DIR [OTHER_BUILD_DIR] [REPEATS] [CORE]"
a=$(cd "${1:?$usage}" && pwd)
b=${2:+$(cd "$2" && pwd)}
reps=${3:-9}
core=${4:-2}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
cp "$a/run/moduul.s3m" .
# cpu CMD...: processor seconds (user + system) of one run on the core, to
# the millisecond (bash's own time; /usr/bin/time gives hundredths, a
# tenth of the shortest runs).
cpu() {
  local TIMEFORMAT='%3U %3S' t
  t=$({ time taskset -c "$core" "$@" >/dev/null 2>&1; } 2>&1) || { echo "failed: $*" >&2; exit 1; }
  awk '{print $1 + $2}' <<<"$t"
}

# The intro's length in virtual time, and bbsad's capture.
"$a/run/intro" --headless --keys 0.5:enter --frame-hashes h.txt >/dev/null
virt=$(tail -1 h.txt | awk '{print $2}')
"$a/run/bbsad" --headless --until 600 --opl tune.dro >/dev/null

builds=("$a")
[ -z "$b" ] || builds+=("$b")
all="--frame-hashes o.txt --wav o.wav --text o.text --log o.log"
for _ in $(seq "$reps"); do
  ref=$(cpu openmpt123 --quiet --batch --samplerate 44100 --no-float --filter 2 --dither 0 \
    --end-time "$virt" -o ref.wav --force moduul.s3m)
  adp=$(cpu adplay -q -O disk -d adplay.wav -e nuked -f 48000 --16bit --stereo -o tune.dro)
  echo "openmpt123 $ref" >>samples
  echo "adplay $adp" >>samples
  for i in "${!builds[@]}"; do
    bd=${builds[$i]}
    p=$(cpu "$bd/run/intro" --headless --keys 0.5:enter)
    k=$(cpu "$bd/run/intro" --headless --keys 0.5:enter --wav o.wav)
    e=$(cpu "$bd/run/intro" --headless --keys 0.5:enter $all)
    s=$(cpu "$bd/run/bbsad" --headless --until 600 --wav o.wav)
    awk -v i="$i" -v p="$p" -v k="$k" -v e="$e" -v s="$s" -v r="$ref" -v d="$adp" 'BEGIN {
      printf "plain%s %s %s\nkit%s %s %s\nevery%s %s %s\nbbsad%s %s %s\n", i, p, p / r, i, k - p, (k - p) / r,
        i, e, e / r, i, s, s / d }' >>samples
  done
done

median() { sort -n | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
col() { awk -v k="$1" -v c="$2" '$1 == k {print $c}' samples | median; }
echo "Reference players (median CPU s): openmpt123 $(col openmpt123 2), adplay $(col adplay 2); intro ${virt} s of virtual time; $reps pairs on core $core"
echo
echo "| Run | Build | CPU s (median) | Ratio to the reference (median of pairs) | Virtual s per CPU s |"
echo "|---|---|---|---|---|"
for i in "${!builds[@]}"; do
  name=$(basename "$(dirname "${builds[$i]}/x")")
  awk -v n="intro plain vs openmpt123" -v b="$name" -v c="$(col "plain$i" 2)" -v r="$(col "plain$i" 3)" -v v="$virt" \
    'BEGIN {printf "| %s | %s | %.3f | %.2f | %.0fx |\n", n, b, c, r, v / c}'
  awk -v n="what --wav adds to the intro (the kit) vs openmpt123" -v b="$name" -v c="$(col "kit$i" 2)" -v r="$(col "kit$i" 3)" \
    'BEGIN {printf "| %s | %s | %.3f | %.2f | |\n", n, b, c, r}'
  awk -v n="intro every output vs openmpt123" -v b="$name" -v c="$(col "every$i" 2)" -v r="$(col "every$i" 3)" -v v="$virt" \
    'BEGIN {printf "| %s | %s | %.3f | %.2f | %.0fx |\n", n, b, c, r, v / c}'
  awk -v n="bbsad 600 s --wav vs adplay" -v b="$name" -v c="$(col "bbsad$i" 2)" -v r="$(col "bbsad$i" 3)" \
    'BEGIN {printf "| %s | %s | %.3f | %.3f | %.0fx |\n", n, b, c, r, 600 / c}'
done
