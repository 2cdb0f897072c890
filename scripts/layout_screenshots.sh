#!/usr/bin/env bash
# The README's screenshots of the layout: at each window size (1280 x 720,
# 800 x 600, 1920 x 1080) Ann's headless client shows the start screen, the
# entry form with its avatar preview, the room with Bob in it and the key help
# (F1), driven by scripts/layout_screenshots/ann.jsonl while Bob's headless
# client joins her room. Writes docs/screenshots/{lobby,entry,room,keys}_WxH.png.
#   scripts/layout_screenshots.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build/release}
client="$BUILD/src/app/vellumbra"
out=docs/screenshots
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
port=7440
for size in 1280x720 800x600 1920x1080; do
  width=${size%x*}
  height=${size#*x}
  sed -e "s|OUT|$out|g" -e "s|SIZE|$size|g" scripts/layout_screenshots/ann.jsonl >"$work/ann-$size.jsonl"
  (xvfb-run -a -s "-screen 0 ${width}x${height}x24" "$client" --headless --port "$port" \
    --width "$width" --height "$height" --data "$work/ann-$size" --script "$work/ann-$size.jsonl" \
    >"$work/ann-$size.log" 2>&1 || { tail -20 "$work/ann-$size.log"; echo "ann failed at $size" >&2; }) &
  ann=$!
  sleep 6
  "$client" --headless --server "127.0.0.1:$port" --data "$work/bob-$size" \
    --script scripts/layout_screenshots/bob.jsonl >"$work/bob-$size.log" 2>&1 &
  bob=$!
  wait "$ann" || true
  kill "$bob" 2>/dev/null || true
  wait "$bob" 2>/dev/null || true
  port=$((port + 1))
  echo "screenshots: $out/*_$size.png"
done
