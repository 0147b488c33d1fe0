#!/usr/bin/env bash
# Throughput of `tonalog --decode` over many recordings on several jobs: 200
# recordings of 20 s of a busy line (dtmfgen --busy 20, each with its own
# seed), decoded with --jobs 1 and with --jobs N (2 by default), for ROUNDS
# rounds taking turns. The best wall-clock time of each stands for it, as
# seconds of audio per second and as the ratio of N jobs' throughput to one
# job's; the peak memory (maximum resident set size, from /usr/bin/time -v)
# is the largest of its rounds. The outputs of both are compared, to show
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

declare -A best peak
# One decoding run with `--jobs $1`: its wall-clock seconds and peak memory in kB.
turn() {
  /usr/bin/time -v -o "$work/time" "$build/tonalog" --decode --jobs "$1" --format jsonl "$work"/busy*.wav \
    >"$work/out$1" 2>/dev/null
  local wall kb
  wall=$(awk -F': ' '/Elapsed \(wall clock\)/ { n = split($2, p, ":"); s = 0; for (i = 1; i <= n; ++i) s = s * 60 + p[i]; print s }' "$work/time")
  kb=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$work/time")
  echo "$wall $kb"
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
    'BEGIN { printf "%-10s %10.2f %14.0f %12.2f %14.1f\n", j, wall, audio / wall, one / wall, kb / 1024 }'
done
echo "(x --jobs 1: throughput over that of one job; calls found: $(wc -l <"$work/out1"))"
