#!/usr/bin/env bash
# The room server's load benchmark: starts vellumbra-server (or, with --bare,
# the bare ENet relay) on loopback, runs vellumbra-load against it in rooms of
# 8 and stops it again. Everything after the bot count goes to the server.
#   bench/net_load.sh [--bare] BOTS [SECONDS] [-- SERVER_OPTIONS...]
# BUILD (default build/release), THREADS (load-tool threads, default 8) and
# PROCESSES (load-tool processes of THREADS threads each, default 1) may
# be set in the environment. ADMIN=poll turns the server's admin listener on
# (port ADMIN_PORT, default 7391) with a client polling /metrics and
# /api/rooms ten times a second; otherwise the listener is off. TOOL_ARGS
# adds options of the load tool (e.g. "--flooders 1").
# With taskset present the server runs on
# SERVER_CPUS (default 0-6) and the load tool on TOOL_CPUS (default 7-14), so
# that neither takes the other's cores and the tool's delays never show as the
# server's latency.
set -euo pipefail

cd "$(dirname "$0")/.."
BUILD=${BUILD:-build/release}
THREADS=${THREADS:-8}
PROCESSES=${PROCESSES:-1}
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
  ADMIN_PORT=${ADMIN_PORT:-7391}
  if [ "${ADMIN:-off}" = poll ]; then
    WORK=$(mktemp -d)
    ADMIN_ARGS=(--admin-port "$ADMIN_PORT" --data-dir "$WORK")
  else
    ADMIN_ARGS=(--admin-port -1)
  fi
  # Every bot comes from 127.0.0.1, so the per-address limit is lifted.
  "${SERVER_PIN[@]}" "$BUILD/src/server/vellumbra-server" --port "$PORT" --max-peers-per-address 16384 "${ADMIN_ARGS[@]}" \
    --max-connections $(( BOTS > 4096 ? BOTS : 4096 )) --max-rooms $(( ROOMS > 1024 ? ROOMS : 1024 )) \
    "$@" >/dev/null 2>&1 &
  EXTRA=()
fi
SERVER=$!
POLLER=
trap 'kill $POLLER "$SERVER" 2>/dev/null; wait "$SERVER" 2>/dev/null || true; [ -n "${WORK:-}" ] && rm -rf "$WORK"' EXIT
sleep 0.5
if [ "$MODE" = room ] && [ "${ADMIN:-off}" = poll ]; then
  # One client, keeping its connection, asks for both every 100 ms.
  ( while :; do
      curl -s -o /dev/null -o /dev/null "http://127.0.0.1:$ADMIN_PORT/metrics" "http://127.0.0.1:$ADMIN_PORT/api/rooms"
      sleep 0.1
    done ) &
  POLLER=$!
fi
"${TOOL_PIN[@]}" "$BUILD/src/tools/load/vellumbra-load" --server "127.0.0.1:$PORT" --clients "$BOTS" --rooms "$ROOMS" \
  --seconds "$SECONDS_TO_RUN" --threads "$THREADS" --processes "$PROCESSES" --server-pid "$SERVER" "${EXTRA[@]}" ${TOOL_ARGS:-}
