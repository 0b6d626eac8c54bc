#!/usr/bin/env bash
# Benchmark (not a test): one batch of 50 simulated appliances on
# 127.0.0.1-127.0.0.50 with a 3 s restart and the same .bfu, run with
# --parallel 50 and with --parallel 1, against the time of one unit alone.
# Run it inside the network jail:
#   netjail tests/bench/cli_batch_bench.sh BUILD_DIR [PAGES]
set -euo pipefail
build=${1:?build folder}
pages=${2:-64}
ostrel=$build/src/cli/ostrel
sim=$(find "$build" -name ostrel-sim -type f -perm -u+x | head -n 1)
bfu=$(find "$build" -name ostrel-bfu -type f -perm -u+x | head -n 1)
count=50

work=$(mktemp -d)
sim_pid=
stop_sim() {
  if [ -n "$sim_pid" ]; then kill "$sim_pid" 2>/dev/null || true; wait "$sim_pid" 2>/dev/null || true; fi
  sim_pid=
}
trap 'stop_sim; rm -rf "$work"' EXIT

mkdir -p "$work/v5_0"
head -c $((pages * 1024)) /dev/zero | tr '\0' 'B' > "$work/app.bin"
"$bfu" pack --version 5.2.0.30 "$work/app.bin@0x10000" -o "$work/v5_0/OstrelCXM_C0.bfu"

start_sim() {
  stop_sim
  "$sim" --listen 127.0.0.1:20010 --count "$count" --restart-ms 3000 \
    --next-firmware 5.2.0.30 > "$work/sim.out" &
  sim_pid=$!
  for _ in $(seq 1 100); do
    grep -q 'listening' "$work/sim.out" && return 0
    sleep 0.1
  done
  echo "ostrel-sim did not start"; exit 1
}

run_batch() {  # script parallel -> prints seconds
  local script=$1 parallel=$2
  local t0 t1
  t0=$(date +%s.%N)
  "$ostrel" --quiet batch "$script" --parallel "$parallel" > "$work/batch.out" 2>&1 || {
    echo "batch failed:"; tail "$work/batch.out"; exit 1; }
  t1=$(date +%s.%N)
  echo "$t1 - $t0" | bc
}

: > "$work/all.txt"
for i in $(seq 1 $count); do echo "127.0.0.$i" >> "$work/all.txt"; done
echo "127.0.0.1" > "$work/one.txt"

start_sim; one=$(run_batch "$work/one.txt" 1)
start_sim; par=$(run_batch "$work/all.txt" $count)
grep -c '^Success$' "$work/BatchLog.txt" | sed 's/^/  successes with --parallel 50: /'
start_sim; seq1=$(run_batch "$work/all.txt" 1)
grep -c '^Success$' "$work/BatchLog.txt" | sed 's/^/  successes with --parallel 1: /'

echo "pages per image: $pages"
echo "one unit:                 ${one} s"
echo "50 units, --parallel 50:  ${par} s  ($(echo "scale=2; $par / $one" | bc) x one unit)"
echo "50 units, --parallel 1:   ${seq1} s  ($(echo "scale=2; $seq1 / $par" | bc) x the parallel run)"
