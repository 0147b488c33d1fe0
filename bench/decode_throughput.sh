#!/usr/bin/env bash
# Throughput of `tonalog --decode` as a whole process, beside `multimon-ng -a
# DTMF` and spandsp_decode (a small program around spandsp's dtmf_rx), all on
# the same ten minutes of a busy line (dtmfgen --busy 600: about 4,300 keys at
# an SNR of 15 dB or more, 8000 samples a second, 16-bit WAV). A turn runs a
# program ten times over the file, for a time well above the clock's
# millisecond; the programs take turns for ROUNDS rounds, and the best
# processor time of each (user plus system, helper processes included:
# multimon-ng reads WAV files through sox) stands for it, as seconds of audio
# per processor second and as a ratio to tonalog's. tonalog runs with its
# defaults (the dial-tone filter on) and with ,nodialtone, as neither peer
# filters dial tone. The keys each heard are counted, to show it did the work.
#
#   bench/decode_throughput.sh BUILD_DIR [ROUNDS]     (ROUNDS: 3)
set -euo pipefail

build=${1:?usage: bench/decode_throughput.sh BUILD_DIR [ROUNDS]}
rounds=${2:-3}
runs=10
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
recording=$work/busy.wav
"$build/dtmfgen" --busy 600 -o "$recording"
audio_seconds=$((600 * runs))

declare -A command keys best
command[tonalog]="$build/tonalog --decode $recording --format jsonl"
command[tonalog,nodialtone]="$build/tonalog --decode $recording,nodialtone --format jsonl"
command[spandsp_decode]="$build/bench/spandsp_decode $recording"
names=(tonalog tonalog,nodialtone spandsp_decode)
if command -v multimon-ng >/dev/null && command -v sox >/dev/null; then
  command[multimon-ng]="multimon-ng -q -a DTMF -t wav $recording"
  names+=(multimon-ng)
else
  echo "(multimon-ng or sox is not installed: no row for multimon-ng)"
fi

# The keys in a program's output.
count_keys() {
  case $1 in
    tonalog*) grep -o '"key"' | wc -l ;;
    spandsp_decode) tr -d '\n' | wc -c ;;
    multimon-ng) grep -c '^DTMF:' ;;
  esac
}

# Runs a program `runs` times; prints its processor seconds.
turn() {
  local name=$1
  TIMEFORMAT='%3U %3S'
  local text
  text=$( { time for ((i = 0; i < runs; ++i)); do ${command[$name]} >"$work/out" 2>/dev/null; done; } 2>&1 )
  awk '{ print $1 + $2 }' <<<"$text"
}

for ((round = 0; round < rounds; ++round)); do
  for name in "${names[@]}"; do
    used=$(turn "$name")
    if [[ -z ${best[$name]:-} ]] || awk -v a="$used" -v b="${best[$name]}" 'BEGIN { exit !(a < b) }'; then
      best[$name]=$used
    fi
    keys[$name]=$(count_keys "$name" <"$work/out")
  done
done

printf '%-20s %8s %14s %16s %6s\n' program "cpu s" "audio s/cpu s" "tonalog is  x" keys
for name in "${names[@]}"; do
  awk -v name="$name" -v used="${best[$name]}" -v ours="${best[tonalog]}" -v audio="$audio_seconds" \
      -v keys="${keys[$name]}" 'BEGIN { printf "%-20s %8.3f %14.0f %16.2f %6d\n", name, used, audio / used, used / ours, keys }'
done
echo "(tonalog is x: the program's processor time over tonalog's with its defaults; above 1, tonalog is faster)"
