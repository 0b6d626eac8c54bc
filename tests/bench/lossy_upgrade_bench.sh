#!/usr/bin/env bash
# Benchmark (not a test): upgrades on a lossy link over loopback UDP.
#  1. One upgrade of an 896-page image against ostrel-sim without loss and
#     with --loss 0.1 (one datagram in ten lost each way), RUNS times each
#     (the lossy runs with seeds 1..RUNS). Goal: at 10 % loss within 3x the
#     lossless time.
#  2. A batch of 20 appliances (ostrel-sim --count 20 --loss 0.03) with
#     --parallel 20, BATCHES times (seeds 1..BATCHES). Goal: 20 of 20 units.
#     Failed units are told apart by where they stopped: "login" (the
#     batch's login or the engine's own before the loader starts) or the
#     upgrade's stage.
# Run it inside the network jail:
#   netjail tests/bench/lossy_upgrade_bench.sh BUILD_DIR [RUNS] [BATCHES]
set -euo pipefail
build=${1:?build folder}
runs=${2:-3}
batches=${3:-2}
pages=896
ostrel=$(find "$build" -name ostrel -type f -perm -u+x | head -n 1)
sim=$(find "$build" -name ostrel-sim -type f -perm -u+x | head -n 1)
bfu=$(find "$build" -name ostrel-bfu -type f -perm -u+x | head -n 1)

work=$(mktemp -d)
sim_pid=
stop_sim() {
  if [ -n "$sim_pid" ]; then kill "$sim_pid" 2>/dev/null || true; wait "$sim_pid" 2>/dev/null || true; fi
  sim_pid=
}
trap 'stop_sim; rm -rf "$work"' EXIT

mkdir -p "$work/v5_0"
head -c $((pages * 1024)) /dev/urandom > "$work/app.bin"
"$bfu" pack --version 5.2.0.30 "$work/app.bin@0x10000" -o "$work/v5_0/OstrelCXM_C0.bfu" > /dev/null

start_sim() {  # extra ostrel-sim options
  stop_sim
  : > "$work/sim.out"
  "$sim" --listen 127.0.0.1:20010 --next-firmware 5.2.0.30 "$@" > "$work/sim.out" &
  sim_pid=$!
  for _ in $(seq 1 100); do
    grep -q 'listening' "$work/sim.out" && return 0
    sleep 0.1
  done
  echo "ostrel-sim did not start"; exit 1
}

now() { date +%s.%N; }
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

upgrade_once() {  # label -> appends "seconds status" to $work/label.times
  local label=$1 t0 t1 status=0
  t0=$(now)
  "$ostrel" --quiet upgrade 127.0.0.1 "$work/v5_0/OstrelCXM_C0.bfu" > "$work/upgrade.out" 2>&1 || status=$?
  t1=$(now)
  local seconds
  seconds=$(echo "$t1 - $t0" | bc)
  echo "$seconds $status" >> "$work/$label.times"
  printf '  %-9s %7.1f s  exit %s%s\n' "$label" "$seconds" "$status" \
    "$([ "$status" = 0 ] || echo ": $(tail -n 1 "$work/upgrade.out")")"
}

echo "one upgrade of $pages pages over loopback UDP:"
: > "$work/lossless.times"
: > "$work/loss10.times"
for i in $(seq 1 "$runs"); do
  start_sim
  upgrade_once lossless
  start_sim --loss 0.1 --seed "$i"
  upgrade_once loss10
done
lossless=$(awk '$2 == 0 { print $1 }' "$work/lossless.times" | median)
lossy=$(awk '$2 == 0 { print $1 }' "$work/loss10.times" | median)
echo "  median without loss:  ${lossless} s ($(awk '$2 == 0' "$work/lossless.times" | wc -l) of $runs complete)"
echo "  median at 10 % loss:  ${lossy} s ($(awk '$2 == 0' "$work/loss10.times" | wc -l) of $runs complete)"
echo "  ratio:                $(echo "scale=2; $lossy / $lossless" | bc) (goal: at most 3)"

echo "batch of 20 appliances at 3 % loss, --parallel 20:"
: > "$work/all.txt"
for i in $(seq 1 20); do echo "127.0.0.$i" >> "$work/all.txt"; done
for b in $(seq 1 "$batches"); do
  start_sim --count 20 --loss 0.03 --seed "$b"
  t0=$(now)
  "$ostrel" --json batch "$work/all.txt" --parallel 20 > "$work/batch.jsonl" 2>&1 || true
  t1=$(now)
  python3 - "$work/batch.jsonl" "$(echo "$t1 - $t0" | bc)" <<'PY'
import json, sys
events = []
for line in open(sys.argv[1]):
    try:
        events.append(json.loads(line))
    except ValueError:
        pass
# Where each failed unit stopped: its last stage and percentage. The
# engine's own login comes first in "start-loader" (no percentage yet); the
# loader's start then counts up.
last = {}
for e in events:
    if e.get("event") == "progress":
        last[e["address"]] = (e["stage"], e["percent"])
done = [e for e in events if e.get("event") == "unit" and e.get("state") == "done"]
ok = [e for e in done if e.get("result") == "success"]
kinds = {}
for e in done:
    if e in ok:
        continue
    stage, percent = last.get(e["address"], ("login", 0))
    if stage == "start-loader" and percent == 0:
        stage = "login"
    kinds.setdefault(stage, []).append(e["address"])
told = "; ".join(f"failed in {stage}: {len(a)} {sorted(a)}" for stage, a in sorted(kinds.items()))
print(f"  {float(sys.argv[2]):6.1f} s: {len(ok)} of {len(done)} units upgraded"
      + (f"; {told}" if told else ""))
PY
done
