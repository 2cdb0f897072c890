#!/usr/bin/env bash
# The onboarding slides' pictures, captured from the app itself: Ann's headless
# client (scripts/onboarding_pictures/ann.jsonl) makes a room at 1280 x 720,
# Bob's joins it (scripts/layout_screenshots/bob.jsonl), and Ann captures Bob
# with his name, the PARTY mode switched on, and the key help. Each capture is
# cropped to the part its slide speaks of and scaled to 400 x 320 into
# src/scenes/onboarding/, which the build embeds in the program.
#   scripts/onboarding_pictures.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build/release}
client="$BUILD/src/app/vellumbra"
out=src/scenes/onboarding
work=$(mktemp -d)
bob=
cleanup() {
  [ -n "$bob" ] && kill "$bob" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
port=7460
sed -e "s|OUT|$work|g" scripts/onboarding_pictures/ann.jsonl >"$work/ann.jsonl"
"$client" --headless --port "$port" --width 1280 --height 720 --data "$work/ann" \
  --script "$work/ann.jsonl" >"$work/ann.log" 2>&1 &
ann=$!
sleep 5
"$client" --headless --server "127.0.0.1:$port" --data "$work/bob" \
  --script scripts/layout_screenshots/bob.jsonl >"$work/bob.log" 2>&1 &
bob=$!
wait "$ann" || { tail -5 "$work/ann.log"; echo "onboarding_pictures: Ann's run failed" >&2; exit 1; }
if grep -q '"ok":false' "$work/ann.log"; then
  grep '"ok":false' "$work/ann.log" >&2
  exit 1
fi
crop=scripts/onboarding_pictures/crop_png.py
mkdir -p "$out"
# Rectangles (x y width height, 5:4) of the 1280 x 720 captures.
python3 "$crop" "$work/avatars.png" "$out/avatars.png" 70 170 487 390 400 320
python3 "$crop" "$work/modes.png" "$out/modes.png" 0 240 600 480 400 320
python3 "$crop" "$work/help.png" "$out/help.png" 190 0 900 720 400 320
echo "onboarding_pictures: $out/avatars.png $out/modes.png $out/help.png"
