#!/usr/bin/env bash
# Benchmark (not a test): the inventory of a fleet of simulated appliances in
# one ostrel-sim --count COUNT (default 1000; 127.0.0.1 on, addresses ending
# in .0 or .255 skipped), one script line each: one `ostrel inventory` alone
# and one against a baseline written from the first appliance.
# Reports the total times, ostrel's peak resident memory and the load
# average. PARALLEL (default: the command's own default) is --parallel.
# Run it inside the network jail:
#   netjail tests/bench/inventory_bench.sh BUILD_DIR [COUNT] [PARALLEL]
set -euo pipefail
build=${1:?build folder}
count=${2:-1000}
parallel=${3:-}

work=$(mktemp -d)
# shellcheck source=lib_sim.sh
. "$(dirname "$0")/lib_sim.sh"
trap 'stop_sim; rm -rf "$work"' EXIT

start_sim "$count"
sim_addresses > "$work/fleet.txt"
"$ostrel" --quiet config get "$(head -n 1 "$work/fleet.txt")" --ini "$work/baseline.ini" > /dev/null

run_inventory() {  # [OPTIONS...] -> "seconds peak-KiB rows unread drifted"
  local status=0
  /usr/bin/time -f '%e %M' -o "$work/time.out" \
    "$ostrel" --json inventory "$work/fleet.txt" ${parallel:+--parallel "$parallel"} "$@" \
    > "$work/inventory.json" 2> "$work/inventory.err" || status=$?
  # 3: some appliances differ from the baseline (ostrel-sim gives each
  # subnet its own gateway); still a complete inventory.
  if [ "$status" -ne 0 ] && [ "$status" -ne 3 ]; then
    echo "inventory ended with status $status:"; tail -c 600 "$work/inventory.json"; cat "$work/inventory.err"; exit 1
  fi
  local rows unread drifted
  rows=$(grep -o '"address":' "$work/inventory.json" | wc -l)
  unread=$(sed -n 's/.*"unread":\([0-9]*\).*/\1/p' "$work/inventory.json")
  drifted=$(sed -n 's/.*"drifted":\([0-9]*\).*/\1/p' "$work/inventory.json")
  echo "$(tail -n 1 "$work/time.out") $rows $unread $drifted"
}

read -r plain plain_kib plain_rows plain_unread _ < <(run_inventory)
read -r base base_kib base_rows base_unread base_drifted < <(run_inventory --baseline "$work/baseline.ini")

echo "appliances: $(wc -l < "$work/fleet.txt"), --parallel ${parallel:-default}"
echo "inventory:                 ${plain} s, peak $((plain_kib / 1024)) MiB, $plain_rows rows, $plain_unread unread"
echo "inventory with baseline:   ${base} s, peak $((base_kib / 1024)) MiB, $base_rows rows, $base_unread unread, $base_drifted drifted"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
