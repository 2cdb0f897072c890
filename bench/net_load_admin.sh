#!/usr/bin/env bash
# The admin listener's cost under load: the same load benchmark with the
# listener off and on (polled ten times a second), alternated in one run so
# that both see the same machine.
#   bench/net_load_admin.sh [BOTS] [SECONDS] [PAIRS]
set -euo pipefail
cd "$(dirname "$0")/.."
BOTS=${1:-2000}
SECONDS_TO_RUN=${2:-10}
PAIRS=${3:-2}
for pair in $(seq "$PAIRS"); do
  for admin in off poll; do
    line=$(ADMIN=$admin bench/net_load.sh "$BOTS" "$SECONDS_TO_RUN" | tail -1)
    echo "admin=$admin run=$pair $line"
  done
done
