#!/usr/bin/python3
# -*- coding: utf-8 -*-
"""Ansible module ostrel_appliance: brings one Ostrel appliance to a wanted
firmware and configuration through the `ostrel` command line (`--json`)."""

DOCUMENTATION = r"""
---
module: ostrel_appliance
short_description: Configure and upgrade an Ostrel Series appliance
description:
  - Runs C(ostrel --json) on the controller or a site host that reaches the
    appliance over UDP. Configuration keys are those of the device
    configuration file (BoardIP ... DisWebConfig).
  - Reports changed only when a configuration value differed or the
    firmware version differed from the file's.
  - Check mode maps to C(--dry-run); nothing that changes an appliance is sent
    (no upgrade, no configuration, no restart).
  - Diff mode shows the value before and after of every configuration key
    that changes (passwords as C((hidden)) and C((changed))), and the firmware
    version.
  - A failure returns C(code), the stable code of C(ostrel)'s JSON result
    (C(bad-password), C(no-answer), C(untrusted-file), ...; the README lists
    them), beside the English C(msg).
options:
  address:
    description: Dotted IPv4 address of the appliance.
    required: true
    type: str
  port:
    description: Management port.
    type: int
    default: 20010
  password:
    description: Device password (passed to ostrel in OSTREL_PASSWORD, never on the command line).
    type: str
    no_log: true
  state:
    description: C(configured) applies I(config) and I(firmware).
    type: str
    choices: [configured]
    default: configured
  config:
    description:
      - Configuration keys and values to set. They are passed to ostrel on its
        standard input (C(--values-file -)), never in its arguments.
      - Password and TargetPassword are refused here; use I(new_password) and
        I(new_target_password), which are kept out of logs.
    type: dict
  new_password:
    description: A new device password (the configuration's Password).
    type: str
    no_log: true
  new_target_password:
    description: A new test server password (the configuration's TargetPassword).
    type: str
    no_log: true
  firmware:
    description:
      - Absolute path of a .bfu file to install unless its version is
        installed, on the host that runs ostrel. The module runs in a
        temporary folder, so a relative path is refused; resolve it in the
        play (the example playbook resolves it against C(playbook_dir)).
    type: path
  allow_unsigned:
    description:
      - Install I(firmware) even when it has no valid signature by a key that
        the host running ostrel trusts (C(--allow-unsigned)). Without it such
        a file is refused before anything is sent, once a trusted key is
        installed there.
    type: bool
    default: false
  restart:
    description:
      - Configuration changes take effect when the appliance restarts.
        C(when_changed) restarts it after a configuration change,
        C(always) restarts it on every run, C(never) leaves it to you.
      - After a change of BoardIP, SubnetMask, DefGateway or UseDHCP the
        appliance comes back at its new address, so the restart does not wait
        for it at the old one.
    type: str
    choices: [when_changed, always, never]
    default: when_changed
  backup:
    description:
      - Before a configuration change, save the appliance's current settings
        (as C(ostrel config set --backup) does, as a device configuration file
        plus the fields such a file lacks, readable by its owner only) on the
        host that runs ostrel, and return its path as I(backup_file).
        C(ostrel config apply ADDRESS FILE) takes them back.
    type: bool
    default: false
  ostrel:
    description: The ostrel program.
    type: str
    default: ostrel
"""

EXAMPLES = r"""
- name: Lab appliance configured and on the current firmware
  ostrel_appliance:
    address: 192.168.1.50
    password: "{{ vault_ostrel_password }}"
    firmware: "{{ playbook_dir }}/files/OstrelCXM_C0.bfu"
    config:
      UniqueName: lab-50
      TcpMTU: 1460
"""

RETURN = r"""
code:
  description: The stable code of the failure (C(bad-password), C(no-answer), ...).
  type: str
  returned: failure
backup_file:
  description: The settings saved before the configuration change.
  type: str
  returned: when backup is true and the configuration changed
restarted:
  description: Whether the appliance was restarted (or would be, in check mode).
  type: bool
  returned: always
config:
  description: The last result of C(ostrel config set).
  type: dict
  returned: when config is given
firmware:
  description: The last result of C(ostrel upgrade) (or C(info) in check mode).
  type: dict
  returned: when firmware is given
restart:
  description: The result of C(ostrel restart).
  type: dict
  returned: when the appliance was restarted
"""

import json
import os
import struct

from ansible.module_utils.basic import AnsibleModule

BFU_MAGIC = 0x8B6DABE6
# The settings that decide where the appliance answers after a restart.
ADDRESS_KEYS = ("boardip", "subnetmask", "defgateway", "usedhcp")


def fail(module, msg, result=None, code=None, **extra):
    """Fails the task with the stable code of ostrel's result beside msg."""
    if result is not None:
        extra["result"] = result
        code = code or result.get("code")
    module.fail_json(msg=msg, code=code or "internal", **extra)


def run_ostrel(module, arguments, data=None, password=None):
    """Runs ostrel --json ... and returns (exit status, result object, events);
    `data` goes to its standard input, `password` (else the task's) to its
    environment."""
    params = module.params
    command = [params["ostrel"], "--json", "--port", str(params["port"])] + arguments
    environment = dict(os.environ)
    if password is None:
        password = params["password"]
    environment["OSTREL_PASSWORD"] = password or ""
    rc, out, err = module.run_command(command, environ_update=environment, data=data)
    lines = [line for line in out.splitlines() if line.strip()]
    if not lines:
        fail(module, "ostrel gave no result", rc=rc, stderr=err)
    try:
        parsed = [json.loads(line) for line in lines]
    except ValueError:
        fail(module, "ostrel gave no JSON result", rc=rc, stdout=out, stderr=err)
    return rc, parsed[-1], parsed[:-1]


def file_version(path):
    """The firmware version in a .bfu file's header, as a.b.c.d."""
    try:
        with open(path, "rb") as bfu:
            header = bfu.read(12)
    except OSError:
        return None
    if len(header) < 12:
        return None
    magic, _length, version = struct.unpack(">III", header)
    if magic != BFU_MAGIC:
        return None
    return ".".join(str((version >> shift) & 0xFF) for shift in (24, 16, 8, 0))


def check_firmware_file(module, firmware):
    """Fails the task, in every mode, when the file cannot be the one meant."""
    if not os.path.isabs(firmware):
        fail(module, "firmware: %s is a relative path; give an absolute one, for example "
             "\"{{ playbook_dir }}/%s\"" % (firmware, firmware), code="usage")
    if not os.path.isfile(firmware):
        fail(module, "firmware file %s not found" % firmware, code="bad-file")
    if file_version(firmware) is None:
        fail(module, "cannot read the firmware file %s" % firmware, code="bad-file")


def ensure_firmware(module, diff):
    params = module.params
    firmware = params["firmware"]
    check_firmware_file(module, firmware)
    wanted = file_version(firmware)
    installed = None
    if module.check_mode or module._diff:
        rc, info, _ = run_ostrel(module, ["info", params["address"]])
        if rc != 0:
            fail(module, info.get("error", "ostrel info failed"), info)
        installed = info.get("firmware")
        if module.check_mode:
            if installed != wanted:
                diff["before"]["firmware"] = installed
                diff["after"]["firmware"] = wanted
            return installed != wanted, info
    arguments = ["upgrade", params["address"], firmware, "--skip-installed", "--yes"]
    if params["allow_unsigned"]:
        arguments.append("--allow-unsigned")
    rc, result, _ = run_ostrel(module, arguments)
    if rc != 0:
        fail(module, result.get("error", "ostrel upgrade failed"), result)
    changed = result.get("result") == "complete"
    if changed and installed is not None:
        diff["before"]["firmware"] = installed
        diff["after"]["firmware"] = wanted
    return changed, result


def ensure_config(module, diff):
    """Sets the configuration; returns (changed keys, result)."""
    params = module.params
    values = dict(params["config"] or {})
    for key in values:
        if key.lower() in ("password", "targetpassword"):
            fail(module, "config: set %s with new_password or new_target_password, "
                 "which are kept out of logs" % key, code="usage")
    if params["new_password"] is not None:
        values["Password"] = params["new_password"]
    if params["new_target_password"] is not None:
        values["TargetPassword"] = params["new_target_password"]
    lines = []
    for key, value in sorted(values.items()):
        text = "%s=%s" % (key, value)
        if "\n" in text or "\r" in text:
            fail(module, "config: the value of %s holds a line break" % key, code="usage")
        lines.append(text)
    arguments = ["config", "set", params["address"], "--values-file", "-"]
    if module.check_mode:
        arguments.append("--dry-run")
    elif params["backup"]:
        arguments.append("--backup")
    rc, result, events = run_ostrel(module, arguments, data="\n".join(lines) + "\n")
    if rc != 0:
        fail(module, result.get("error", "ostrel config set failed"), result)
    # Passwords come as "(hidden)" -> "(changed)": ostrel never prints them.
    for event in events:
        if event.get("event") == "difference":
            diff["before"][event["key"]] = event["old"]
            diff["after"][event["key"]] = event["new"]
    return list(result.get("changed") or []), result


def restart_appliance(module, changed_keys):
    """Restarts the appliance, trying the new device password first when the
    change set one (the appliance may take it at once or at the restart)."""
    params = module.params
    passwords = [params["password"]]
    if "Password" in changed_keys and params["new_password"] is not None:
        passwords.insert(0, params["new_password"])
    arguments = ["restart", params["address"]]
    # It comes back at its new address: nobody answers at the old one.
    if any(key.lower() in ADDRESS_KEYS for key in changed_keys):
        arguments.append("--no-wait")
    for password in passwords:
        rc, result, _ = run_ostrel(module, arguments, password=password)
        if rc == 0 or result.get("code") != "bad-password":
            break
    if rc != 0:
        fail(module, result.get("error", "ostrel restart failed"), result)
    return result


def main():
    module = AnsibleModule(
        argument_spec=dict(
            address=dict(type="str", required=True),
            port=dict(type="int", default=20010),
            password=dict(type="str", no_log=True, default=None),
            state=dict(type="str", choices=["configured"], default="configured"),
            config=dict(type="dict", default=None),
            new_password=dict(type="str", no_log=True, default=None),
            new_target_password=dict(type="str", no_log=True, default=None),
            firmware=dict(type="path", default=None),
            allow_unsigned=dict(type="bool", default=False),
            restart=dict(type="str", choices=["when_changed", "always", "never"],
                         default="when_changed"),
            backup=dict(type="bool", default=False),
            ostrel=dict(type="str", default="ostrel"),
        ),
        supports_check_mode=True,
    )
    params = module.params
    changed = False
    output = {}
    diff = {"before": {}, "after": {}}
    # Firmware first: an upgrade restarts the appliance.
    if params["firmware"]:
        firmware_changed, output["firmware"] = ensure_firmware(module, diff)
        changed = changed or firmware_changed
    changed_keys = []
    if (params["config"] or params["new_password"] is not None
            or params["new_target_password"] is not None):
        changed_keys, output["config"] = ensure_config(module, diff)
        changed = changed or bool(changed_keys)
        if output["config"].get("savedFile"):
            output["backup_file"] = output["config"]["savedFile"]
    restart = params["restart"] == "always" or (
        params["restart"] == "when_changed" and bool(changed_keys))
    if changed_keys and params["restart"] == "never":
        module.warn("the configuration changes take effect when the appliance restarts")
    if restart:
        changed = True
        if not module.check_mode:
            output["restart"] = restart_appliance(module, changed_keys)
    output["restarted"] = restart
    if module._diff and (diff["before"] or diff["after"]):
        output["diff"] = diff
    module.exit_json(changed=changed, **output)


if __name__ == "__main__":
    main()
