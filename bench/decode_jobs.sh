#!/usr/bin/env bash
# Throughput of `tonalog --decode` over many recordings on several jobs: 200
# recordings of 20 s of a busy line (dtmfgen --busy 20, each with its own
# seed), decoded with --jobs 1 and with --jobs N (2 by default), for ROUNDS
# rounds taking turns; a turn runs the program five times, for a time well
# above the clock's resolution. The best wall-clock time of a turn stands for
# each, as seconds of audio per second and as the ratio of N jobs' throughput
# to one job's; the peak memory (maximum resident set size, from
# /usr/bin/time -v) is the largest of all its runs. The outputs of both are compared, to show
# they did the same work. The machine is shared: run it when it is quiet, and
# more than once.
#
#   bench/decode_jobs.sh BUILD_DIR [JOBS] [ROUNDS]     (JOBS: 2, ROUNDS: 5)
set -euo pipefail

build=${1:?usage: bench/decode_jobs.sh BUILD_DIR [JOBS] [ROUNDS]}
jobs=${2:-2}
rounds=${3:-5}
files=200
seconds=20
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for ((n = 0; n < files; ++n)); do
  "$build/dtmfgen" --busy "$seconds" --seed "$((n + 1))" -o "$work/$(printf 'busy%03d.wav' "$n")"
done
audio_seconds=$((files * seconds))
echo "processors this process may use: $(nproc); $files recordings of $seconds s"

runs=5
declare -A best peak
# Runs the decoding with `--jobs $1` five times: the wall-clock seconds of one
# run (the turn's mean) and the largest peak memory in kB.
turn() {
  local began ended kb most=0
  began=$(date +%s%N)
  for ((i = 0; i < runs; ++i)); do
    /usr/bin/time -v -o "$work/time$i" "$build/tonalog" --decode --jobs "$1" --format jsonl "$work"/busy*.wav \
      >"$work/out$1" 2>/dev/null
  done
  ended=$(date +%s%N)
  for ((i = 0; i < runs; ++i)); do
    kb=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$work/time$i")
    ((kb > most)) && most=$kb
  done
  echo "$(awk -v ns=$((ended - began)) -v runs=$runs 'BEGIN { printf "%.4f", ns / 1e9 / runs }') $most"
}

for ((round = 0; round < rounds; ++round)); do
  for j in 1 "$jobs"; do
    read -r wall kb < <(turn "$j")
    if [[ -z ${best[$j]:-} ]] || awk -v a="$wall" -v b="${best[$j]}" 'BEGIN { exit !(a < b) }'; then
      best[$j]=$wall
    fi
    if [[ -z ${peak[$j]:-} ]] || ((kb > peak[$j])); then peak[$j]=$kb; fi
    echo "round $((round + 1)): --jobs $j: $wall s, $kb kB"
  done
done
cmp -s "$work/out1" "$work/out$jobs" || echo "THE OUTPUTS DIFFER between --jobs 1 and --jobs $jobs"

printf '%-10s %10s %14s %12s %14s\n' jobs "wall s" "audio s/s" "x --jobs 1" "peak RSS MB"
for j in 1 "$jobs"; do
  awk -v j="$j" -v wall="${best[$j]}" -v one="${best[1]}" -v audio="$audio_seconds" -v kb="${peak[$j]}" \
    'BEGIN { printf "%-10s %10.3f %14.0f %12.2f %14.1f\n", j, wall, audio / wall, one / wall, kb / 1024 }'
done
echo "(x --jobs 1: throughput over that of one job; calls found: $(wc -l <"$work/out1"))"
