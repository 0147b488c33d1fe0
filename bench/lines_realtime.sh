#!/usr/bin/env bash
# Several lines in one unattended run, in real time: LINES lines from one
# LINES-channel 8 kHz recording (dtmfgen --lines), played by the run itself
# at its own pace (`audio:FILE,lines`), each line dialling CALLS calls of 10
# keys, one key every 200 ms (80 ms tone, 120 ms pause), 1.5 s apart, the
# calls of every line different. The run's calls (jsonl) are checked line by
# line against what each channel dials: every key on its own line, no call
# merged or split. Its processor time (user plus system, all threads, from
# /proc) over the wall time of the whole recording is the cost, as a share
# of one core. Then the idle cost: IDLE_LINES silent lines on standard input
# (headerless, fed by sox as fast as the pipe takes it, which the run reads
# at real time) for IDLE_SECONDS.
#
#   bench/lines_realtime.sh BUILD_DIR [LINES...]     (LINES: 64 256)
#   IDLE_LINES=64 IDLE_SECONDS=60 (the defaults) set the idle run.
set -euo pipefail

build=${1:?usage: bench/lines_realtime.sh BUILD_DIR [LINES...]}
shift
counts=("${@:-64}")
[[ $# -eq 0 ]] && counts=(64 256)
calls=4
idle_lines=${IDLE_LINES:-64}
idle_seconds=${IDLE_SECONDS:-60}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ticks=$(getconf CLK_TCK)
keys=(0 1 2 3 4 5 6 7 8 9 '*' '#' A B C D)

# Processor seconds used so far by process $1, all its threads.
cpu_seconds() {
  awk -v t="$ticks" '{ sub(/^.*\) /, ""); print ($12 + $13) / t }' "/proc/$1/stat"
}

# The calls of line $1 (from 1): call j of 10 keys, every line's different.
line_calls() {
  local n=$1 j k text=""
  for ((j = 0; j < calls; ++j)); do
    local call=""
    for ((k = 0; k < 10; ++k)); do call+=${keys[$(((n * 3 + j * 5 + k * 7) % 16))]}; done
    text+=${text:+/}$call
  done
  echo "$text"
}

# Runs `tonalog ARGS...` for $1 seconds with standard input $2; prints "cpu wall".
measure() {
  local seconds=$1 input=$2
  shift 2
  "$build/tonalog" "$@" <"$input" >"$work/out" 2>"$work/err" &
  local pid=$! start end used
  start=$(date +%s.%N)
  sleep "$seconds"
  used=$(cpu_seconds "$pid")
  end=$(date +%s.%N)
  kill -TERM "$pid"
  wait "$pid" || true
  echo "$used $(awk -v a="$start" -v b="$end" 'BEGIN { print b - a }')"
}

for lines in "${counts[@]}"; do
  arguments=()
  for ((n = 1; n <= lines; ++n)); do arguments+=("$(line_calls "$n")"); done
  "$build/dtmfgen" -o "$work/lines.wav" --on 80 --off 120 --gap 1500 --snr 30 --lines "${arguments[@]}"
  seconds=$(soxi -D "$work/lines.wav")
  read -r used wall < <(measure "$(awk -v s="$seconds" 'BEGIN { print s + 1.5 }')" /dev/null \
    --unattended --receiver "audio:$work/lines.wav,lines" --gap 0.7 --format jsonl --log "$work/c-{line}.dat")
  # Every line's calls as heard, against what it dials.
  wrong=0
  for ((n = 1; n <= lines; ++n)); do
    heard=$(jq -r --arg l "$n" 'select(.line == $l) | .keys' "$work/out" | paste -sd/)
    expected=$(line_calls "$n")
    [[ $heard == "$expected" ]] || { wrong=$((wrong + 1)); echo "line $n: heard $heard, dialled $expected"; }
  done
  total=$(wc -l <"$work/out")
  printf '%3d lines, %.1f s of audio: %d calls (%d dialled), %d lines wrong; cpu %.2f s over %.1f s = %.1f%% of a core\n' \
    "$lines" "$seconds" "$total" $((lines * calls)) "$wrong" "$used" "$wall" \
    "$(awk -v u="$used" -v w="$wall" 'BEGIN { print 100 * u / w }')"
  rm -f "$work"/c-*.dat
done

# The idle run: silence on standard input, read at real time.
mkfifo "$work/silence"
sox -q -n -t raw -r 8000 -c "$idle_lines" -b 16 -e signed "$work/silence" trim 0 $((idle_seconds + 30)) &
sender=$!
read -r used wall < <(measure "$idle_seconds" "$work/silence" \
  --unattended --receiver "audio:-,raw,rate=8000,channels=$idle_lines,lines" --log "$work/c-{line}.dat")
kill -KILL "$sender" 2>/dev/null || true  # sox finishes its write on SIGTERM, to a pipe nobody reads
printf '%3d silent lines: cpu %.3f s over %.1f s = %.2f%% of a core\n' "$idle_lines" "$used" "$wall" \
  "$(awk -v u="$used" -v w="$wall" 'BEGIN { print 100 * u / w }')"
