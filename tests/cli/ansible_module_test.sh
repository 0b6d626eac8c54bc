#!/usr/bin/env bash
# The Ansible module against ostrel-sim on loopback: the first run changes
# the appliance (firmware and a setting), the second finds nothing to change.
# Usage: ansible_module_test.sh OSTREL OSTREL_SIM OSTREL_BFU MODULE_FOLDER
set -euo pipefail
ostrel=$1 sim=$2 bfu=$3 library=$4

if ! command -v ansible-playbook >/dev/null 2>&1; then
  echo "ansible-playbook is not installed: skipped"
  exit 77
fi

work=$(mktemp -d)
# The history of changes stays in the test's folder.
export XDG_STATE_HOME=$work/state
sim_pid=
cleanup() {
  if [ -n "$sim_pid" ]; then kill "$sim_pid" 2>/dev/null || true; wait "$sim_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

head -c 5000 /dev/zero | tr '\0' 'Z' > "$work/app.bin"
"$bfu" pack --version 5.2.0.30 "$work/app.bin@0x10000" -o "$work/app.bfu"

# It comes back from the first upgrade on 5.2.0.30, from the second on 5.2.0.31.
"$sim" --listen 127.0.0.1:0 --restart-ms 300 --next-firmware 5.2.0.30,5.2.0.31 > "$work/sim.out" &
sim_pid=$!
port=
for _ in $(seq 1 100); do
  port=$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$work/sim.out" | head -n 1)
  [ -n "$port" ] && break
  sleep 0.1
done
[ -n "$port" ] || { echo "ostrel-sim did not start"; cat "$work/sim.out"; exit 1; }

cat > "$work/play.yml" <<PLAY
- hosts: localhost
  gather_facts: false
  tasks:
    - ostrel_appliance:
        address: 127.0.0.1
        port: $port
        ostrel: $ostrel
        firmware: $work/app.bfu
        config:
          UniqueName: ansible-lab
          TcpMTU: 1400
PLAY

export ANSIBLE_LIBRARY=$library ANSIBLE_NOCOLOR=1 ANSIBLE_HOME=$work/ansible \
  ANSIBLE_LOCAL_TEMP=$work/tmp ANSIBLE_PYTHON_INTERPRETER=/usr/bin/python3 \
  ANSIBLE_RETRY_FILES_ENABLED=0 ANSIBLE_STDOUT_CALLBACK=default
play() {
  ansible-playbook -i localhost, -c local "$@" "$work/play.yml" > "$work/run.out" 2>&1 || {
    cat "$work/run.out"; exit 1; }
  grep -E "^localhost +:" "$work/run.out" || { cat "$work/run.out"; exit 1; }
}

echo "check mode:"; recap=$(play --check); echo "$recap"
echo "$recap" | grep -q 'changed=1' || { cat "$work/run.out"; exit 1; }
echo "first run:"; recap=$(play); echo "$recap"
echo "$recap" | grep -q 'changed=1' || { cat "$work/run.out"; exit 1; }
echo "second run:"; recap=$(play); echo "$recap"
echo "$recap" | grep -q 'ok=1 .*changed=0' || { cat "$work/run.out"; exit 1; }
# The appliance holds what the play asked for.
"$ostrel" --port "$port" config get 127.0.0.1 > "$work/get.out"
grep -qx "UniqueName = ansible-lab" "$work/get.out" || { cat "$work/get.out"; exit 1; }
"$ostrel" --port "$port" info 127.0.0.1 > "$work/info.out"
grep -qx "firmware = 5.2.0.30" "$work/info.out" || { cat "$work/info.out"; exit 1; }

# A new password goes to ostrel on its standard input and into no log; the
# appliance then takes it at login. In config: it is refused.
cat > "$work/pw.yml" <<PLAY
- hosts: localhost
  gather_facts: false
  tasks:
    - ostrel_appliance:
        address: 127.0.0.1
        port: $port
        ostrel: $ostrel
        new_password: "Fresh pw9"
PLAY
ansible-playbook -i localhost, -c local -vvv "$work/pw.yml" > "$work/pw.out" 2>&1 || {
  cat "$work/pw.out"; exit 1; }
if grep -q "Fresh pw9" "$work/pw.out"; then
  echo "the new password stands in the play's output"; exit 1
fi
OSTREL_PASSWORD="Fresh pw9" "$ostrel" --port "$port" info 127.0.0.1 > /dev/null || {
  echo "the new password does not log in"; exit 1; }
sed 's|new_password: .*|config: {Password: "x"}|' "$work/pw.yml" > "$work/pwbad.yml"
if OSTREL_PASSWORD="Fresh pw9" ansible-playbook -i localhost, -c local "$work/pwbad.yml" \
     > "$work/pwbad.out" 2>&1 || ! grep -q "set Password with new_password" "$work/pwbad.out"; then
  echo "a password in config: was not refused"; cat "$work/pwbad.out"; exit 1
fi

# A firmware file that is missing or given relative fails the task with the
# module's own message in every mode, never a traceback.
for firmware in "$work/missing.bfu" "files/app.bfu"; do
  for mode in --check ""; do
    sed "s|firmware: .*|firmware: $firmware|" "$work/play.yml" > "$work/bad.yml"
    if ansible-playbook -i localhost, -c local $mode "$work/bad.yml" > "$work/bad.out" 2>&1; then
      echo "a bad firmware path ($firmware $mode) passed"; cat "$work/bad.out"; exit 1
    fi
    if grep -q Traceback "$work/bad.out" ||
       ! grep -Eq "firmware file $work/missing.bfu not found|files/app.bfu is a relative path" \
         "$work/bad.out"; then
      echo "no clear message for $firmware $mode"; cat "$work/bad.out"; exit 1
    fi
  done
done
# Once a key is trusted, an unsigned file is refused before anything is sent;
# allow_unsigned lets it through.
mkdir -p "$work/config/ostrel/trusted-keys.d"
"$bfu" keygen "$work/config/ostrel/trusted-keys.d/release" > /dev/null
"$bfu" pack --version 5.2.0.31 "$work/app.bin@0x10000" -o "$work/new.bfu" > /dev/null
sed -e "s|firmware: .*|firmware: $work/new.bfu|" -e 's|ostrel: .*|&\n        password: "Fresh pw9"|' \
  "$work/play.yml" > "$work/unsigned.yml"
if XDG_CONFIG_HOME=$work/config ansible-playbook -i localhost, -c local "$work/unsigned.yml" \
     > "$work/unsigned.out" 2>&1 || ! grep -q "new.bfu is not signed" "$work/unsigned.out"; then
  echo "an unsigned file was not refused"; cat "$work/unsigned.out"; exit 1
fi
sed -i "s|firmware: .*|&\n        allow_unsigned: true|" "$work/unsigned.yml"
XDG_CONFIG_HOME=$work/config ansible-playbook -i localhost, -c local "$work/unsigned.yml" \
  > "$work/unsigned.out" 2>&1 || { echo "allow_unsigned did not pass"; cat "$work/unsigned.out"; exit 1; }
grep -Eq "^localhost +:.*changed=1" "$work/unsigned.out" || { cat "$work/unsigned.out"; exit 1; }
# Both upgrades are on record, the second as an override.
"$ostrel" history --json > "$work/history.out"
grep -q '"versionAfter":"V5.2.0.30"' "$work/history.out" &&
  grep -q '"key":"unsigned (override)","versionBefore":"V5.2.0.30","versionAfter":"V5.2.0.31"' \
    "$work/history.out" || { echo "the upgrades are not on record"; cat "$work/history.out"; exit 1; }

# Check mode with --diff shows each changed key before and after (a password
# only as "(hidden)" -> "(changed)") and sends nothing that changes the
# appliance: every ostrel the module runs is logged, and only reading
# commands and dry runs may appear.
cat > "$work/ostrel-logged" <<WRAP
#!/bin/sh
echo "\$*" >> "$work/ostrel.log"
exec "$ostrel" "\$@"
WRAP
chmod +x "$work/ostrel-logged"
cat > "$work/staged.yml" <<PLAY
- hosts: localhost
  gather_facts: false
  tasks:
    - ostrel_appliance:
        address: 127.0.0.1
        port: $port
        password: "Fresh pw9"
        ostrel: $work/ostrel-logged
        firmware: $work/app.bfu
        config:
          UniqueName: staged
          TcpMTU: 1400
        new_password: "Other pw1"
        backup: true
      register: out
    - debug: var=out
PLAY
: > "$work/ostrel.log"
ansible-playbook -i localhost, -c local --check --diff "$work/staged.yml" > "$work/diff.out" 2>&1 || {
  cat "$work/diff.out"; exit 1; }
grep -Eq '^-.*"UniqueName": "ansible-lab"' "$work/diff.out" &&
  grep -Eq '^\+.*"UniqueName": "staged"' "$work/diff.out" &&
  grep -Eq '^-.*"firmware": "5.2.0.31"' "$work/diff.out" &&
  grep -Eq '^\+.*"firmware": "5.2.0.30"' "$work/diff.out" &&
  grep -Eq '^\+.*"Password": "\(changed\)"' "$work/diff.out" || {
  echo "check mode shows no before and after"; cat "$work/diff.out"; exit 1; }
grep -q '"restarted": true' "$work/diff.out" || { cat "$work/diff.out"; exit 1; }
if grep -q "Other pw1" "$work/diff.out"; then echo "the new password is shown"; exit 1; fi
if grep -Ev '^--json --port [0-9]+ (info 127\.0\.0\.1|config set 127\.0\.0\.1 --values-file - --dry-run)$' \
     "$work/ostrel.log"; then
  echo "check mode ran a changing command"; exit 1
fi
export OSTREL_PASSWORD="Fresh pw9"
"$ostrel" --port "$port" config get 127.0.0.1 > "$work/get.out"
grep -qx "UniqueName = ansible-lab" "$work/get.out" || { cat "$work/get.out"; exit 1; }

# backup: true saves the settings before the change; the change restarts the
# appliance (restart: when_changed), a run that changes nothing does not.
sed -i -e '/new_password/d' -e '/firmware:/d' "$work/staged.yml"
: > "$work/ostrel.log"
ansible-playbook -i localhost, -c local "$work/staged.yml" > "$work/staged.out" 2>&1 || {
  cat "$work/staged.out"; exit 1; }
grep -Eq "^localhost +:.*changed=1" "$work/staged.out" &&
  grep -q '"restarted": true' "$work/staged.out" &&
  grep -Eq '^--json --port [0-9]+ restart 127\.0\.0\.1$' "$work/ostrel.log" || {
  echo "the change did not restart the appliance"; cat "$work/staged.out" "$work/ostrel.log"; exit 1; }
backup=$(sed -n 's/^ *"backup_file": "\(.*\)",\{0,1\}$/\1/p' "$work/staged.out" | head -n 1)
[ -f "$backup" ] || { echo "no backup file"; cat "$work/staged.out"; exit 1; }
: > "$work/ostrel.log"
ansible-playbook -i localhost, -c local "$work/staged.yml" > "$work/again.out" 2>&1 || {
  cat "$work/again.out"; exit 1; }
grep -Eq "^localhost +:.*changed=0" "$work/again.out" && ! grep -q " restart " "$work/ostrel.log" || {
  echo "a run without a change restarted"; cat "$work/again.out" "$work/ostrel.log"; exit 1; }
"$ostrel" --port "$port" config get 127.0.0.1 > "$work/get.out"
grep -qx "UniqueName = staged" "$work/get.out" || { cat "$work/get.out"; exit 1; }
# The backup takes the appliance back to what it held.
"$ostrel" --port "$port" config apply 127.0.0.1 "$backup" > /dev/null
"$ostrel" --port "$port" config get 127.0.0.1 > "$work/get.out"
grep -qx "UniqueName = ansible-lab" "$work/get.out" || { cat "$work/get.out"; exit 1; }

# A failure returns ostrel's stable code.
sed -i 's|password: "Fresh pw9"|password: "wrong"|' "$work/staged.yml"
if ansible-playbook -i localhost, -c local "$work/staged.yml" > "$work/fail.out" 2>&1; then
  echo "a wrong password passed"; cat "$work/fail.out"; exit 1
fi
grep -q '"code": "bad-password"' "$work/fail.out" || {
  echo "the failure has no code"; cat "$work/fail.out"; exit 1; }
unset OSTREL_PASSWORD
echo "1 passed, 0 failed"
