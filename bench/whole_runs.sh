#!/usr/bin/env bash
# Whole-run figures, measured side by side in one go (never a pass/fail test):
#   headless speed of the whole intro (virtual s per wall s) plain, with --wav,
#   with --frame-hashes, with both; realtime CPU cost in a window (Xvfb, SDL's
#   dummy audio driver) for the intro and the advert; the sound paths against
#   reference players doing the same work (openmpt123 on moduul.s3m, adplay
#   with the Nuked emulator on bbsad's DRO capture); peak memory of each run.
#
#   bench/whole_runs.sh BUILD_DIR [REPEATS]
#
# Needs openmpt123, adplay and xvfb (Debian packages of those names) for the
# comparisons; the build never does. Prints a Markdown table and writes
# whole_runs.dat (for plot.gnuplot) in the current folder.
set -euo pipefail
build=$(cd "${1:?usage: whole_runs.sh BUILD_DIR [REPEATS]}" && pwd)
reps=${2:-3}
work=$(mktemp -d)
trap 'kill "${xvfb:-0}" 2>/dev/null || true; rm -rf "$work"' EXIT
cp "$build/run/moduul.s3m" "$work/"
cd "$work"
intro="$build/run/intro"
bbsad="$build/run/bbsad"
keys="--keys 0.5:enter"

# best of $reps: wall seconds, CPU seconds, peak KiB
measure() {
  local best="" line
  for _ in $(seq "$reps"); do
    line=$(/usr/bin/time -f "%e %U %S %M" "$@" 2>&1 >/dev/null | tail -1)
    if [ -z "$best" ] || awk -v a="$line" -v b="$best" 'BEGIN{split(a,x," ");split(b,y," ");exit !(x[1]<y[1])}'; then
      best=$line
    fi
  done
  echo "$best"
}
row() { # name virtual_s wall cpu_u cpu_s kib
  awk -v n="$1" -v v="$2" -v w="$3" -v u="$4" -v s="$5" -v k="$6" \
    'BEGIN{printf "| %s | %.2f | %.3f | %.0fx | %.1f |\n", n, v, w, v/w, k/1024}'
}

# The intro's length in virtual time: the last frame of a full run.
"$intro" --headless $keys --frame-hashes hashes.txt >/dev/null
virt=$(tail -1 hashes.txt | awk '{print $2}')

echo "## Headless, whole intro ($virt s of virtual time), best of $reps"
echo
echo "| Run | Virtual s | Wall s | Virtual s per wall s | Peak MiB |"
echo "|---|---|---|---|---|"
: >whole_runs.dat
for variant in plain wav hashes both; do
  extra=""
  case $variant in
    wav) extra="--wav out.wav" ;;
    hashes) extra="--frame-hashes h.txt" ;;
    both) extra="--wav out.wav --frame-hashes h.txt" ;;
  esac
  read -r w u s k <<<"$(measure "$intro" --headless $keys $extra)"
  row "intro $variant" "$virt" "$w" "$u" "$s" "$k"
  echo "$variant $(awk -v v="$virt" -v w="$w" 'BEGIN{print v/w}')" >>whole_runs.dat
done
# Without a sound file nobody hears the OPL2, so the plain run renders no
# sound; with --wav the chip is generated and mixed (on its own thread).
read -r w u s k <<<"$(measure "$bbsad" --headless --until 60)"
row "bbsad 60 s" 60 "$w" "$u" "$s" "$k"
read -r w u s k <<<"$(measure "$bbsad" --headless --until 60 --wav out.wav)"
row "bbsad 60 s --wav" 60 "$w" "$u" "$s" "$k"

echo
echo "## Sound paths against reference players"
echo
echo "| Work | Ours (CPU s) | Reference (CPU s) | Ratio |"
echo "|---|---|---|---|"
# The kit: the processor time --wav adds to a whole intro (the module played
# at 44100 Hz stereo, linear interpolation, into a WAV file; the mixing runs
# beside the machine, so the wall time says less) against openmpt123
# rendering the same module for as long with the same settings into a file.
read -r _ u_plain s_plain _ <<<"$(measure "$intro" --headless $keys)"
read -r _ u_wav s_wav _ <<<"$(measure "$intro" --headless $keys --wav out.wav)"
ours=$(awk -v a="$u_wav" -v b="$s_wav" -v c="$u_plain" -v d="$s_plain" 'BEGIN{print a+b-c-d}')
if command -v openmpt123 >/dev/null; then
  read -r _ u s _ <<<"$(measure openmpt123 --quiet --batch --samplerate 44100 --no-float --filter 2 --dither 0 \
    --end-time "$virt" -o ref.wav --force moduul.s3m)"
  awk -v o="$ours" -v u="$u" -v s="$s" 'BEGIN{printf "| moduul.s3m, whole intro: kit vs openmpt123 | %.3f | %.3f | %.2f |\n", o, u+s, o/(u+s)}'
fi
# The OPL2: bbsad's capture replayed through our chip and mixer (48000 Hz,
# 16-bit stereo, to a file) against adplay's Nuked emulator doing the same.
"$bbsad" --headless --until 60 --opl tune.dro >/dev/null
read -r _ u s _ <<<"$(measure "$build/bench/opl_replay" tune.dro ours.raw 48000)"
ours=$(awk -v u="$u" -v s="$s" 'BEGIN{print u+s}')
if command -v adplay >/dev/null; then
  read -r _ u s _ <<<"$(measure adplay -q -O disk -d ref.wav -e nuked -f 48000 --16bit --stereo -o tune.dro)"
  awk -v o="$ours" -v u="$u" -v s="$s" 'BEGIN{printf "| bbsad tune, 60 s: our OPL2 vs adplay (nuked) | %.3f | %.3f | %.2f |\n", o, u+s, o/(u+s)}'
fi

echo
echo "## Realtime cost in a window (Xvfb 1280x1024, SDL_AUDIODRIVER=dummy)"
echo
echo "| Run | Wall s | CPU s | Share of one core | Peak MiB |"
echo "|---|---|---|---|---|"
Xvfb :93 -screen 0 1280x1024x24 >/dev/null 2>&1 &
xvfb=$!
sleep 1
export DISPLAY=:93 SDL_AUDIODRIVER=dummy
mkdir -p a b
cp moduul.s3m a/
(cd a && /usr/bin/time -f "%e %U %S %M" -o ../intro.time "$intro" $keys --until "$virt" >/dev/null 2>&1) &
(cd b && /usr/bin/time -f "%e %U %S %M" -o ../bbsad.time "$bbsad" --until 60 >/dev/null 2>&1) &
wait %2 %3 2>/dev/null || wait
for p in intro bbsad; do
  read -r w u s k <"$p.time"
  awk -v n="$p" -v w="$w" -v u="$u" -v s="$s" -v k="$k" \
    'BEGIN{printf "| %s window | %.1f | %.2f | %.1f %% | %.1f |\n", n, w, u+s, 100*(u+s)/w, k/1024}'
done
cp whole_runs.dat "$OLDPWD/" 2>/dev/null || true
