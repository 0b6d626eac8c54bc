#!/usr/bin/env bash
# Benchmark (not a test): `ostrel exporter` probing a fleet of simulated
# appliances in one ostrel-sim --count COUNT (default 200), SCRAPES scrapes of
# each (default 10), by SCRAPERS clients at once (default 8, the exporter's
# own limit of probes at once). Reports the median and 99th percentile of the
# scrape time seen by the client and of the probe time the exporter reports
# (ostrel_probe_duration_seconds), and the exporter's processor time and
# peak resident memory. Run it inside the network jail:
#   netjail tests/bench/exporter_bench.sh BUILD_DIR [COUNT] [SCRAPES] [SCRAPERS]
set -euo pipefail
build=${1:?build folder}
count=${2:-200}
scrapes=${3:-10}
scrapers=${4:-8}
listen=127.0.0.1:19877

work=$(mktemp -d)
# shellcheck source=lib_sim.sh
. "$(dirname "$0")/lib_sim.sh"
exporter_pid=
stop_exporter() {
  if [ -n "$exporter_pid" ]; then kill "$exporter_pid" 2>/dev/null || true; wait "$exporter_pid" 2>/dev/null || true; fi
}
trap 'stop_exporter; stop_sim; rm -rf "$work"' EXIT

start_sim "$count"
sim_addresses > "$work/fleet.txt"

"$ostrel" exporter --listen "$listen" --allow 127.0.0.0/8 > "$work/exporter.out" 2>&1 &
exporter_pid=$!
for _ in $(seq 1 100); do
  python3 -c "import socket,sys; socket.create_connection(('127.0.0.1', ${listen##*:}), 1)" 2>/dev/null && break
  kill -0 "$exporter_pid" 2>/dev/null || { echo "the exporter ended:"; cat "$work/exporter.out"; exit 1; }
  sleep 0.1
done

ticks_before=$(awk '{print $14 + $15}' "/proc/$exporter_pid/stat")
python3 - "$listen" "$work/fleet.txt" "$scrapes" "$scrapers" <<'PY'
import concurrent.futures, re, statistics, sys, time, urllib.request

listen, fleet, scrapes, scrapers = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
targets = [line.strip() for line in open(fleet) if line.strip()]

def scrape(target):
    start = time.perf_counter()
    with urllib.request.urlopen(f"http://{listen}/probe?target={target}", timeout=30) as answer:
        text = answer.read().decode()
    took = time.perf_counter() - start
    up = re.search(r"^ostrel_up (\S+)", text, re.M)
    probe = re.search(r"^ostrel_probe_duration_seconds (\S+)", text, re.M)
    return took, float(probe.group(1)) if probe else None, up is not None and up.group(1) == "1"

jobs = [t for _ in range(scrapes) for t in targets]
started = time.perf_counter()
with concurrent.futures.ThreadPoolExecutor(scrapers) as pool:
    results = list(pool.map(scrape, jobs))
elapsed = time.perf_counter() - started

def percentiles(values):
    values = sorted(values)
    p99 = values[min(len(values) - 1, int(round(0.99 * (len(values) - 1))))]
    return f"median {statistics.median(values) * 1000:.1f} ms, p99 {p99 * 1000:.1f} ms"

down = sum(1 for _, _, up in results if not up)
print(f"appliances: {len(targets)}, scrapes: {len(results)} ({scrapes} each, {scrapers} at once), "
      f"down: {down}, {elapsed:.1f} s in all")
print("scrape time (client):    " + percentiles([took for took, _, _ in results]))
print("probe time (exporter):   " + percentiles([p for _, p, _ in results if p is not None]))
PY
ticks_after=$(awk '{print $14 + $15}' "/proc/$exporter_pid/stat")
hz=$(getconf CLK_TCK)
echo "exporter: $(( (ticks_after - ticks_before) * 1000 / hz )) ms of processor time," \
  "peak $(( $(awk '/VmHWM/ {print $2}' "/proc/$exporter_pid/status") / 1024 )) MiB resident"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
