#!/usr/bin/env bash
# A series of bench/net_load.sh runs, alternated so that a change in the
# machine's load falls on every case alike: for each bot count, RUNS rounds
# of the bare relay (where it can hold the count) and our server at each send
# interval. One line per run: the case, then the load tool's summary.
#   bench/net_load_series.sh [SECONDS]
# SIZES (default "512 2000 8000"), INTERVALS (default "0 5 10 20"), RUNS
# (default 3) and EXTRA_CASES (our server with more options, e.g.
# "io0:--io-threads 0", run beside the others at every size up to 2,000) may be
# set in the environment, as may net_load.sh's own (SERVER_CPUS, TOOL_CPUS...).
# From 4,000 bots on our server runs 4 I/O threads and the tool BIG_PROCESSES
# processes (default 4) of BIG_THREADS threads (default 2); the relay, one ENet
# host of at most 4,095 peers, is left out from BARE_LIMIT bots.
set -euo pipefail

cd "$(dirname "$0")/.."
SECONDS_TO_RUN=${1:-10}
SIZES=${SIZES:-512 2000 8000}
INTERVALS=${INTERVALS:-0 5 10 20}
RUNS=${RUNS:-3}
EXTRA_CASES=${EXTRA_CASES:-}
BARE_LIMIT=4095

one() {
  local label=$1 bots=$2
  shift 2
  local line
  # A run that did not get every bot in still prints its summary.
  line=$({ "$@" 2>&1 || true; } | grep '^summary:' || echo "summary: failed")
  echo "$label bots=$bots $line"
}

for bots in $SIZES; do
  if [ "$bots" -ge 4000 ]; then
    big=(env PROCESSES="${BIG_PROCESSES:-4}" THREADS="${BIG_THREADS:-2}")
    io=(--io-threads 4)
  else
    big=(env)
    io=()
  fi
  for run in $(seq "$RUNS"); do
    if [ "$bots" -le "$BARE_LIMIT" ]; then
      one "bare-relay run=$run" "$bots" "${big[@]}" bench/net_load.sh --bare "$bots" "$SECONDS_TO_RUN"
    fi
    for interval in $INTERVALS; do
      one "ours-${interval}ms run=$run" "$bots" "${big[@]}" bench/net_load.sh "$bots" "$SECONDS_TO_RUN" \
        -- --send-interval-ms "$interval" "${io[@]}"
    done
    if [ -n "$EXTRA_CASES" ] && [ "$bots" -le 2000 ]; then
      IFS=';' read -ra cases <<<"$EXTRA_CASES"
      for case in "${cases[@]}"; do
        name=${case%%:*}
        read -ra options <<<"${case#*:}"
        one "ours-$name run=$run" "$bots" bench/net_load.sh "$bots" "$SECONDS_TO_RUN" -- "${options[@]}"
      done
    fi
  done
done
