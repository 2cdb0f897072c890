#!/usr/bin/env bash
# The cluster's load benchmark: the same bots, in rooms of 8, first against
# three vellumbra-server processes sharing a Redis room directory on this
# machine (bots spread over the three addresses, redirected to their room's
# server), then against one server alone. Prints each run's figures: delivered
# messages a second, latency p50/p99, the servers' CPU per million delivered,
# (Redis's included in the cluster's), and the join times with and without a
# redirect.
#   bench/net_cluster_load.sh BOTS [SECONDS]
# BUILD (default build/release), THREADS (load-tool threads, default 8),
# PORT (first of three UDP ports, default 7390), SERVER_CPUS (default 0-6) and
# TOOL_CPUS (default 7-14) as in bench/net_load.sh.
set -euo pipefail

cd "$(dirname "$0")/.."
BUILD=${BUILD:-build/release}
THREADS=${THREADS:-8}
BOTS=${1:?bot count}
SECONDS_TO_RUN=${2:-15}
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
command -v redis-server >/dev/null || { echo "redis-server is not installed (scripts/bootstrap)" >&2; exit 1; }

WORK=$(mktemp -d)
PIDS=()
REDIS=
cleanup() {
  for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${PIDS[@]}"; do wait "$pid" 2>/dev/null || true; done
  if [ -n "$REDIS" ]; then kill "$REDIS" 2>/dev/null || true; wait "$REDIS" 2>/dev/null || true; fi
  rm -rf "$WORK"
}
trap cleanup EXIT

REDIS_PORT=$(( 20000 + RANDOM % 40000 ))
touch "$WORK/redis.log"
"${SERVER_PIN[@]}" redis-server --bind 127.0.0.1 --port "$REDIS_PORT" --save "" --appendonly no \
  --dir "$WORK" >"$WORK/redis.log" 2>&1 &
REDIS=$!
for _ in $(seq 50); do grep -q "Ready to accept" "$WORK/redis.log" && break; sleep 0.1; done
head -c 32 /dev/urandom | od -An -tx1 >"$WORK/secret"

SERVER_ARGS=(--max-peers-per-address 16384 --admin-port -1
  --max-connections $(( BOTS > 4096 ? BOTS : 4096 )) --max-rooms $(( ROOMS > 1024 ? ROOMS : 1024 )))

run_load() {
  local targets=() pids=()
  for port in "$@"; do targets+=(--server "127.0.0.1:$port"); done
  for pid in "${PIDS[@]}" ${COUNT_REDIS:+"$REDIS"}; do pids+=(--server-pid "$pid"); done
  "${TOOL_PIN[@]}" "$BUILD/src/tools/load/vellumbra-load" "${targets[@]}" "${pids[@]}" \
    --clients "$BOTS" --rooms "$ROOMS" --seconds "$SECONDS_TO_RUN" --threads "$THREADS" || true
}

echo "== three servers and Redis (redis://127.0.0.1:$REDIS_PORT)"
for i in 0 1 2; do
  port=$(( PORT + i ))
  "${SERVER_PIN[@]}" "$BUILD/src/server/vellumbra-server" --port "$port" "${SERVER_ARGS[@]}" \
    --directory "redis://127.0.0.1:$REDIS_PORT" --public-address "127.0.0.1:$port" \
    --cluster-secret-file "$WORK/secret" >"$WORK/server-$i.log" 2>&1 &
  PIDS+=($!)
done
for i in 0 1 2; do
  for _ in $(seq 50); do grep -q "registered with" "$WORK/server-$i.log" && break; sleep 0.1; done
done
# The servers' CPU figure counts Redis's too: the cluster needs it.
COUNT_REDIS=1 run_load "$PORT" $(( PORT + 1 )) $(( PORT + 2 ))
for pid in "${PIDS[@]}"; do kill "$pid"; wait "$pid" 2>/dev/null || true; done
PIDS=()

echo "== one server, the same bots"
"${SERVER_PIN[@]}" "$BUILD/src/server/vellumbra-server" --port "$PORT" "${SERVER_ARGS[@]}" \
  >"$WORK/single.log" 2>&1 &
PIDS+=($!)
sleep 0.5
run_load "$PORT"
