#!/usr/bin/env bash
# Idle CPU of the desktop client: one windowed client alone, under a virtual X
# server with Mesa's software OpenGL, first resting in the lobby, then in a
# room it created. The room server runs as its own process, so its cost is
# not counted. Prints the share of one core each phase took, with the load
# average of the machine at that moment (other work on the machine slows the
# software renderer, so read the figures with it).
#   bench/client_idle_cpu.sh [SECONDS] [-- CLIENT_OPTIONS...]
# BUILD (default build/release) may be set in the environment; CLIENT_OPTIONS
# go to the client (for instance --max-fps 0 to see the unpaced loop).
set -euo pipefail

cd "$(dirname "$0")/.."
BUILD=${BUILD:-build/release}
SECONDS_TO_MEASURE=${1:-10}
shift $(($# >= 1 ? 1 : 0))
[ "${1:-}" = "--" ] && shift
client_options=("$@")

client=$BUILD/src/app/vellumbra
server=$BUILD/src/server/vellumbra-server
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Busy seconds (user + system) of a process, from /proc/PID/stat.
busy_seconds() {
  awk -v hz="$(getconf CLK_TCK)" '{ sub(/^.*\) /, ""); print ($12 + $13) / hz }' "/proc/$1/stat"
}

# CPU share of one core that PID takes over SECONDS_TO_MEASURE.
measure() {
  local pid=$1 before after
  before=$(busy_seconds "$pid")
  sleep "$SECONDS_TO_MEASURE"
  after=$(busy_seconds "$pid")
  awk -v a="$before" -v b="$after" -v s="$SECONDS_TO_MEASURE" 'BEGIN { printf "%.1f", 100 * (b - a) / s }'
}

load_average() {
  cut -d' ' -f1-3 /proc/loadavg
}

display=$((200 + RANDOM % 400))
Xvfb ":$display" -screen 0 1280x720x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
export DISPLAY=":$display" LIBGL_ALWAYS_SOFTWARE=1
sleep 1

"$server" --port 0 --admin-port -1 --data-dir "$work/server" >"$work/server.log" 2>&1 &
pids+=($!)
for _ in $(seq 50); do
  grep -q "listening on" "$work/server.log" && break
  sleep 0.1
done
port=$(sed -n 's/.*listening on [0-9.]*:\([0-9]*\).*/\1/p' "$work/server.log" | head -n1)
[ -n "$port" ] || { cat "$work/server.log"; echo "client_idle_cpu: no server" >&2; exit 1; }

run_phase() {
  local phase=$1
  shift
  "$client" --server "127.0.0.1:$port" --data "$work/$phase" "${client_options[@]}" "$@" \
    >"$work/$phase.log" 2>&1 &
  local pid=$!
  pids+=("$pid")
  # Settle first: the start-up screens fade, the room's onboarding slides end.
  sleep "$SETTLE"
  kill -0 "$pid" 2>/dev/null || { cat "$work/$phase.log"; echo "client_idle_cpu: the $phase client ended" >&2; exit 1; }
  local share
  share=$(measure "$pid")
  printf "client_idle_cpu: %-5s %6s %% of one core over %s s (load average %s)\n" \
    "$phase" "$share" "$SECONDS_TO_MEASURE" "$(load_average)"
  kill "$pid"
  wait "$pid" 2>/dev/null || true
}

SETTLE=5 run_phase lobby --name Idle
SETTLE=25 run_phase room --name Idle --enter-room IdleRoom
