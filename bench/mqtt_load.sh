#!/usr/bin/env bash
# The load on publishing, run by hand: 10,000 calls at --pace max with a
# delay of one pass, published to a mosquitto broker of the script's own on a
# free loopback port, and the polling rate with --mqtt and without it.
#
# The receiver is a script: each call is one key (a tone for one read, then
# three idle reads), the 10,000 calls back to back, then 50,000,000 idle reads
# and one last call. The rates come from the calls' own times (jsonl, to the
# millisecond):
#   burst  register reads a second while the 10,000 calls are tagged (each
#          call also goes to the log, standard output and, with --mqtt, the
#          broker's queue)
#   idle   register reads a second over the 50,000,000 idle reads after them
#          (the client connected, nothing to publish)
# With --mqtt the subscriber (mosquitto_sub, QoS 1) must receive all 10,001
# calls, each id once. The log is on /dev/shm, so that its flush to disk
# (fdatasync for every call) does not hide the loop's own cost.
#
#   bench/mqtt_load.sh BUILD_DIR [ROUNDS]     (ROUNDS: 3, each off then on)
set -euo pipefail

build=${1:?usage: bench/mqtt_load.sh BUILD_DIR [ROUNDS]}
build=$(cd "$build" && pwd)
rounds=${2:-3}
calls=10000
idle=50000000
work=$(mktemp -d /dev/shm/tonalog-mqtt-load.XXXXXX)
broker_pid=""
cleanup() {
  [ -n "$broker_pid" ] && kill "$broker_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
cd "$work"

# A loopback port nothing listens on.
port=$(( (RANDOM % 20000) + 30000 ))
while (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; do port=$((port + 1)); done
printf 'listener %s 127.0.0.1\nallow_anonymous true\nmax_queued_messages 0\n' "$port" > broker.conf
[ "$(id -u)" -eq 0 ] && echo "user root" >> broker.conf
/usr/sbin/mosquitto -c broker.conf > broker.log 2>&1 &
broker_pid=$!
for _ in $(seq 50); do (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break; sleep 0.1; done

awk -v calls="$calls" -v idle="$idle" 'BEGIN {
  split("0 1 2 3 4 5 6 7 8 9", keys, " ")
  print "idle x10"
  for (i = 0; i < calls; i++) print "tone " keys[i % 10 + 1] "\nidle x3"
  print "idle x" idle "\ntone #\nidle x3"
}' > load.script

# Seconds since the epoch of an ISO 8601 time.
seconds() { date -d "$1" +%s.%N; }
# A field of line N (1-based) of a jsonl file.
field() { sed -n "${2}p" "$1" | grep -o "\"$3\":\"[^\"]*\"" | head -1 | cut -d'"' -f4; }

# One run; prints "burst R idle R" and, with --mqtt, what the subscriber received.
run() {
  local label=$1
  shift
  local subscriber=""
  if [ "$#" -gt 0 ]; then
    mosquitto_sub -p "$port" -h 127.0.0.1 -t "load-$label/1/call" -q 1 -C $((calls + 1)) > "$label.sub" &
    subscriber=$!
    sleep 0.3
  fi
  local started
  started=$(date +%s.%N)
  "$build/tonalog" --unattended --port 1 --delay 1 --pace max --receiver script:load.script --format jsonl \
    --log "$label.log" "$@" > "$label.jsonl" 2> "$label.err" &
  local tonalog=$!
  for _ in $(seq 3000); do
    [ "$(wc -l < "$label.jsonl" 2>/dev/null || echo 0)" -ge $((calls + 1)) ] && break
    sleep 0.1
  done
  local arrived=""
  if [ -n "$subscriber" ]; then
    for _ in $(seq 600); do kill -0 "$subscriber" 2>/dev/null || break; sleep 0.1; done
    arrived=$(echo "$(date +%s.%N) - $started" | bc)
    kill "$subscriber" 2>/dev/null || true
  fi
  kill -TERM "$tonalog"
  wait "$tonalog" || true
  local first last10k final
  first=$(seconds "$(field "$label.jsonl" 1 start)")
  last10k=$(seconds "$(field "$label.jsonl" "$calls" end)")
  final=$(seconds "$(field "$label.jsonl" $((calls + 1)) start)")
  printf '%-4s burst %8.0f reads/s   idle %9.0f reads/s' "$label" \
    "$(echo "4 * ($calls - 1) / ($(seconds "$(field "$label.jsonl" "$calls" start)") - $first)" | bc -l)" \
    "$(echo "$idle / ($final - $last10k)" | bc -l)"
  if [ -n "$subscriber" ]; then
    local received distinct
    received=$(grep -c . "$label.sub" || true)
    distinct=$(grep -o '"id":"[^"]*"' "$label.sub" | sort -u | wc -l)
    printf '   received %s (%s ids) of %s, all in %.1f s' "$received" "$distinct" $((calls + 1)) "$arrived"
  fi
  printf '\n'
  [ -s "$label.err" ] && sed 's/^/     /' "$label.err"
  return 0
}

echo "tonalog: $build/tonalog; $calls calls, then $idle idle reads; $(nproc) processors"
for round in $(seq "$rounds"); do
  run off
  run on --mqtt "mqtt://127.0.0.1:$port/load-on" --mqtt-discovery off
done
