#!/usr/bin/env bash
# The room server's load benchmark: starts vellumbra-server (or, with --bare,
# the bare ENet relay) on loopback, runs vellumbra-load against it in rooms of
# 8 and stops it again. Everything after the bot count goes to the server.
#   bench/net_load.sh [--bare] BOTS [SECONDS] [-- SERVER_OPTIONS...]
# BUILD (default build/release) and THREADS (load-tool threads, default 8) may
# be set in the environment. With taskset present the server runs on
# SERVER_CPUS (default 0-6) and the load tool on TOOL_CPUS (default 7-14), so
# that neither takes the other's cores and the tool's delays never show as the
# server's latency.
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
SERVER_CPUS=${SERVER_CPUS:-0-6}
TOOL_CPUS=${TOOL_CPUS:-7-14}
SERVER_PIN=()
TOOL_PIN=()
if command -v taskset >/dev/null; then
  SERVER_PIN=(taskset -c "$SERVER_CPUS")
  TOOL_PIN=(taskset -c "$TOOL_CPUS")
fi

if [ "$MODE" = bare ]; then
  "${SERVER_PIN[@]}" "$BUILD/src/tools/load/enet_bare_relay" --port "$PORT" >/dev/null 2>&1 &
  EXTRA=(--bare)
else
  # Every bot comes from 127.0.0.1, so the per-address limit is lifted.
  "${SERVER_PIN[@]}" "$BUILD/src/server/vellumbra-server" --port "$PORT" --max-peers-per-address 16384 \
    --max-connections $(( BOTS > 4096 ? BOTS : 4096 )) --max-rooms $(( ROOMS > 1024 ? ROOMS : 1024 )) \
    "$@" >/dev/null 2>&1 &
  EXTRA=()
fi
SERVER=$!
trap 'kill "$SERVER" 2>/dev/null; wait "$SERVER" 2>/dev/null || true' EXIT
sleep 0.5
"${TOOL_PIN[@]}" "$BUILD/src/tools/load/vellumbra-load" --server "127.0.0.1:$PORT" --clients "$BOTS" --rooms "$ROOMS" \
  --seconds "$SECONDS_TO_RUN" --threads "$THREADS" --server-pid "$SERVER" "${EXTRA[@]}"
