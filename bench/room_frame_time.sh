#!/usr/bin/env bash
# Frame time of the room with 16 avatars, lighting and ground shadows on: a
# room server on loopback, 15 headless clients in the room "Lab", and Ann's
# client joining them and measuring --bench-frames frames once she is in the
# room: once headless (offscreen software GL) and once windowed under Xvfb.
# Prints the client's own summary line for each (mean and p99 frame time).
#   bench/room_frame_time.sh [BUILD_DIR] [FRAMES]
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build/release}
FRAMES=${2:-600}
client="$BUILD/src/app/vellumbra"
work=$(mktemp -d)
bots=()
cleanup() {
  for pid in "${bots[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

run() {
  local mode=$1 port=$2
  shift 2
  taskset -c 4-5 "$BUILD/src/server/vellumbra-server" --bind 127.0.0.1 --port "$port" --max-peers-per-address 64 \
    >"$work/$mode-server.log" 2>&1 &
  local server=$!
  bots=("$server")
  sleep 1
  # The bots (the first creates "Lab") share cores of their own; the
  # measured client gets two.
  for i in $(seq 1 15); do
    taskset -c 6-14 "$client" --headless --server "127.0.0.1:$port" --data "$work/$mode-bot$i" \
      --name "Bot$i" --enter-room Lab --frames 20000 >"$work/$mode-bot$i.log" 2>&1 &
    bots+=($!)
    sleep 0.3
  done
  # Every bot is in the room (and has its avatar) before Ann's frames count.
  sleep 12
  taskset -c 2-3 "$@" --server "127.0.0.1:$port" --data "$work/$mode-ann" --name Ann \
    --enter-room Lab --bench-frames "$FRAMES" 2>"$work/$mode-ann.err" | grep '^vellumbra: ' || { echo "$mode: no figure"; tail -5 "$work/$mode-ann.err"; tail -3 "$work/$mode-bot1.log"; }
  for pid in "${bots[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
}

run headless 7420 "$client" --headless
run windowed 7421 xvfb-run -a -s "-screen 0 1280x720x24" "$client" --width 1280 --height 720
