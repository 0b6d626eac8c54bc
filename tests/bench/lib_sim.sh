# Sourced by the benchmark scripts: finds the programs of a build folder and
# starts and stops one ostrel-sim with a fleet of appliances on loopback.
# The caller sets $build and $work (a temporary folder) first and stops the
# simulator on exit:
#   trap 'stop_sim; rm -rf "$work"' EXIT

ostrel=$(find "$build" -name ostrel -type f -perm -u+x | head -n 1)
sim=$(find "$build" -name ostrel-sim -type f -perm -u+x | head -n 1)
bfu=$(find "$build" -name ostrel-bfu -type f -perm -u+x | head -n 1)
sim_pid=

stop_sim() {
  if [ -n "$sim_pid" ]; then kill "$sim_pid" 2>/dev/null || true; wait "$sim_pid" 2>/dev/null || true; fi
  sim_pid=
}

# start_sim COUNT [OSTREL-SIM OPTIONS...]: a fresh simulator with COUNT
# appliances from 127.0.0.1 on (addresses ending in .0 or .255 skipped),
# returning once every one of them listens.
start_sim() {
  local count=$1
  shift
  stop_sim
  : > "$work/sim.out"
  "$sim" --listen 127.0.0.1:20010 --count "$count" "$@" > "$work/sim.out" 2> "$work/sim.err" &
  sim_pid=$!
  for _ in $(seq 1 300); do
    [ "$(grep -c listening "$work/sim.out")" -ge "$count" ] && return 0
    kill -0 "$sim_pid" 2>/dev/null || { echo "ostrel-sim ended:"; cat "$work/sim.err"; exit 1; }
    sleep 0.1
  done
  echo "ostrel-sim did not start"; exit 1
}

# The addresses of the running simulator's appliances, one a line.
sim_addresses() {
  sed -n 's/^listening on \([0-9.]*\):.*/\1/p' "$work/sim.out"
}
