#!/usr/bin/env bash
# Benchmark (not a test): a fleet of 1,000 simulated appliances in one
# ostrel-sim --count 1000 (127.0.0.1 on, addresses ending in .0 or .255
# skipped), PAGES pages each (default 256), the same .bfu, upgraded by one
# `ostrel batch` with --parallel 1000 and with --parallel 256, each against
# one unit alone. Reports the times, their ratios, ostrel's peak resident
# memory and the load average. Goal: --parallel 1000 within 2x the time of
# one unit, ostrel's peak memory under 200 MB.
# Run it inside the network jail:
#   netjail tests/bench/fleet_batch_bench.sh BUILD_DIR [PAGES] [COUNT] [RUNS]
set -euo pipefail
build=${1:?build folder}
pages=${2:-256}
count=${3:-1000}
runs=${4:-1}
work=$(mktemp -d)
# shellcheck source=lib_sim.sh
. "$(dirname "$0")/lib_sim.sh"
trap 'stop_sim; rm -rf "$work"' EXIT

mkdir -p "$work/v5_0"
head -c $((pages * 1024)) /dev/urandom > "$work/app.bin"
"$bfu" pack --version 5.2.0.30 "$work/app.bin@0x10000" -o "$work/v5_0/OstrelCXM_C0.bfu" > /dev/null

# Fresh appliances for every run: an upgraded one would be skipped.
start_fleet() {
  start_sim "$count" --restart-ms 3000 --next-firmware 5.2.0.30
}

run_batch() {  # script parallel -> "seconds peak-KiB successes"
  local script=$1 parallel=$2
  rm -f "$work/BatchLog.txt"
  /usr/bin/time -f '%e %M' -o "$work/time.out" \
    "$ostrel" --quiet batch "$script" --parallel "$parallel" > "$work/batch.out" 2>&1 || {
    echo "batch failed:"; tail "$work/batch.out"; exit 1; }
  echo "$(cat "$work/time.out") $(grep -c '^Success$' "$work/BatchLog.txt")"
}

start_fleet
sim_addresses > "$work/all.txt"
head -n 1 "$work/all.txt" > "$work/one.txt"

read -r one one_kib one_ok < <(run_batch "$work/one.txt" 1)
# The --parallel 1000 run is CPU-bound and varies from run to run on a
# shared machine: RUNS of them, the median reported.
p1000_runs=()
for _ in $(seq 1 "$runs"); do
  start_fleet
  read -r p1000 p1000_kib p1000_ok < <(run_batch "$work/all.txt" 1000)
  p1000_runs+=("$p1000")
done
p1000=$(printf '%s\n' "${p1000_runs[@]}" | sort -n | sed -n "$(( (runs + 1) / 2 ))p")
start_fleet
read -r p256 p256_kib p256_ok < <(run_batch "$work/all.txt" 256)

echo "appliances: $count, pages per image: $pages"
echo "one unit alone:                   ${one} s, peak ${one_kib} KiB ($one_ok success)"
echo "$count units, --parallel 1000:    ${p1000} s ($(echo "scale=2; $p1000 / $one" | bc) x one unit), peak $((p1000_kib / 1024)) MiB, $p1000_ok successes (runs: ${p1000_runs[*]})"
echo "$count units, --parallel 256:     ${p256} s ($(echo "scale=2; $p256 / $one" | bc) x one unit), peak $((p256_kib / 1024)) MiB, $p256_ok successes"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
