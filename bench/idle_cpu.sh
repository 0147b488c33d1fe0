#!/usr/bin/env bash
# What an idle unattended run costs: the processor time of `tonalog
# --unattended` with an audio receiver hearing silence on a pipe at real time,
# beside multimon-ng hearing the same on a pipe of its own, all at once.
# realtime_silence (bench/RealTimeSilence.cpp) sends 16-bit zeros every 10 ms,
# as a radio program or a capture sends them. Rows:
#   tonalog 8000 Hz     audio:-,raw,rate=8000 (the detector's own rate)
#   tonalog 22050 Hz    audio:-,raw,rate=22050 (multimon-ng's raw rate: resampled)
#   multimon-ng         multimon-ng -a DTMF -t raw - (22050 Hz)
# After WARMUP (3) seconds, each process's processor time (all its threads,
# from /proc/PID/task/*/schedstat, in nanoseconds) is taken over SECONDS (60)
# and shown as a share of one core. `tonalog_pacing_bench idle` measures the
# decoder loop alone.
#
#   bench/idle_cpu.sh BUILD_DIR [SECONDS] [WARMUP]
set -euo pipefail

build=${1:?usage: bench/idle_cpu.sh BUILD_DIR [SECONDS] [WARMUP]}
seconds=${2:-60}
warmup=${3:-3}
feed=$build/bench/realtime_silence
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

feeding=$((seconds + warmup + 5))
names=()
# Starts `name` reading silence at `rate` from a pipe of its own.
start() {
  local name=$1 rate=$2
  shift 2
  "$feed" "$rate" "$feeding" | "$@" >/dev/null 2>"$work/${#names[@]}.err" &
  pids+=($!)
  names+=("$name")
}

start "tonalog 8000 Hz" 8000 "$build/tonalog" --unattended --receiver audio:-,raw,rate=8000 --log "$work/a.dat"
start "tonalog 22050 Hz" 22050 "$build/tonalog" --unattended --receiver audio:-,raw,rate=22050 --log "$work/b.dat"
if command -v multimon-ng >/dev/null; then
  start "multimon-ng" 22050 multimon-ng -q -a DTMF -t raw -
else
  echo "(multimon-ng is not installed: no row for it)"
fi

# Processor nanoseconds used so far by every thread of `pid`.
used() {
  cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ sum += $1 } END { printf "%d\n", sum }'
}

sleep "$warmup"
before=()
for pid in "${pids[@]}"; do before+=("$(used "$pid")"); done
sleep "$seconds"
printf '%-18s %12s %10s\n' program "cpu ms" "% of core"
for i in "${!pids[@]}"; do
  if ! kill -0 "${pids[$i]}" 2>/dev/null; then
    echo "${names[$i]} ended early:" >&2
    cat "$work/$i.err" >&2
    exit 1
  fi
  after=$(used "${pids[$i]}")
  awk -v name="${names[$i]}" -v ns=$((after - ${before[$i]})) -v s="$seconds" \
    'BEGIN { printf "%-18s %12.1f %10.3f\n", name, ns / 1e6, ns / 1e7 / s }'
done
