#!/usr/bin/env bash
# The room server's load benchmark: starts vellumbra-server (or, with --bare,
# the bare ENet relay) on loopback, runs vellumbra-load against it in rooms of
# 8 and stops it again. Everything after the bot count goes to the server.
#   bench/net_load.sh [--bare] BOTS [SECONDS] [-- SERVER_OPTIONS...]
# BUILD (default build/release) and THREADS (load-tool threads, default 8) may
# be set in the environment.
set -euo pipefail

cd "$(dirname "$0")/.."
BUILD=${BUILD:-build/release}
THREADS=${THREADS:-8}
MODE=room
if [ "${1:-}" = "--bare" ]; then
  MODE=bare
  shift
fi
BOTS=${1:?bot count}
SECONDS_TO_RUN=${2:-15}
shift $(( $# >= 2 ? 2 : 1 ))
[ "${1:-}" = "--" ] && shift
ROOMS=$(( (BOTS + 7) / 8 ))
PORT=${PORT:-7390}

if [ "$MODE" = bare ]; then
  "$BUILD/src/tools/load/enet_bare_relay" --port "$PORT" >/dev/null 2>&1 &
  EXTRA=(--bare)
else
  # Every bot comes from 127.0.0.1, so the per-address limit is lifted.
  "$BUILD/src/server/vellumbra-server" --port "$PORT" --max-peers-per-address 16384 \
    --max-connections $(( BOTS > 4096 ? BOTS : 4096 )) --max-rooms $(( ROOMS > 1024 ? ROOMS : 1024 )) \
    "$@" >/dev/null 2>&1 &
  EXTRA=()
fi
SERVER=$!
trap 'kill "$SERVER" 2>/dev/null; wait "$SERVER" 2>/dev/null || true' EXIT
sleep 0.5
"$BUILD/src/tools/load/vellumbra-load" --server "127.0.0.1:$PORT" --clients "$BOTS" --rooms "$ROOMS" \
  --seconds "$SECONDS_TO_RUN" --threads "$THREADS" --server-pid "$SERVER" "${EXTRA[@]}"
