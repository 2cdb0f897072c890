#!/usr/bin/env bash
# The desktop client under a virtual X server: it starts its in-process room
# server, reaches the lobby, and saves a frame that must be the window's size
# and not blank, and keeps the terminal to warnings and errors. Exits 77 (skipped) when Xvfb is not installed.
set -euo pipefail
client=$1
probe=$2
width=960
height=540

if ! command -v xvfb-run >/dev/null || ! command -v Xvfb >/dev/null; then
  echo "SKIP: Xvfb is not installed (scripts/bootstrap installs it)"
  exit 77
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Port 0: any free port, so that a room server already running here does not matter.
if ! timeout 60 xvfb-run -a -s "-screen 0 ${width}x${height}x24" \
    "$client" --port 0 --data "$work/data" --width "$width" --height "$height" \
    --frames 150 --screenshot "$work/lobby.png" >"$work/log" 2>&1; then
  cat "$work/log"
  echo "FAIL: the client did not run to its last frame"
  exit 1
fi
# The whole developer log goes to its file; the terminal shows warnings and
# errors only, and says where the file is.
if ! grep -q "Joined Lobby" "$work/data/vellumbra.log"; then
  cat "$work/log"
  echo "FAIL: the client never reached the lobby"
  exit 1
fi
if grep -q "\[info\]" "$work/log"; then
  cat "$work/log"
  echo "FAIL: the terminal shows info lines without --verbose"
  exit 1
fi
if ! grep -q "the developer log is in $work/data/vellumbra.log" "$work/log"; then
  cat "$work/log"
  echo "FAIL: the terminal does not say where the developer log is"
  exit 1
fi
read -r size colours < <("$probe" "$work/lobby.png")
if [ "$size" != "${width}x${height}" ]; then
  echo "FAIL: the screenshot is $size, the window ${width}x${height}"
  exit 1
fi
if [ "$colours" -lt 3 ]; then
  echo "FAIL: the screenshot is blank ($colours colours)"
  exit 1
fi
echo "PASS: lobby reached, ${size} screenshot with ${colours}+ colours"
