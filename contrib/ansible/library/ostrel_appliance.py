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
  - Check mode maps to C(--dry-run); nothing that changes an appliance is sent.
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
config:
  description: The last result of C(ostrel config set).
  type: dict
  returned: when config is given
firmware:
  description: The last result of C(ostrel upgrade) (or C(info) in check mode).
  type: dict
  returned: when firmware is given
"""

import json
import os
import struct

from ansible.module_utils.basic import AnsibleModule

BFU_MAGIC = 0x8B6DABE6


def run_ostrel(module, arguments, data=None):
    """Runs ostrel --json --quiet ... and returns (exit status, result object);
    `data` goes to its standard input."""
    params = module.params
    command = [params["ostrel"], "--json", "--quiet", "--port", str(params["port"])] + arguments
    environment = dict(os.environ)
    environment["OSTREL_PASSWORD"] = params["password"] or ""
    rc, out, err = module.run_command(command, environ_update=environment, data=data)
    lines = [line for line in out.splitlines() if line.strip()]
    if not lines:
        module.fail_json(msg="ostrel gave no result", rc=rc, stderr=err)
    try:
        result = json.loads(lines[-1])
    except ValueError:
        module.fail_json(msg="ostrel gave no JSON result", rc=rc, stdout=out, stderr=err)
    return rc, result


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
        module.fail_json(
            msg="firmware: %s is a relative path; give an absolute one, for example "
            "\"{{ playbook_dir }}/%s\"" % (firmware, firmware))
    if not os.path.isfile(firmware):
        module.fail_json(msg="firmware file %s not found" % firmware)
    if file_version(firmware) is None:
        module.fail_json(msg="cannot read the firmware file %s" % firmware)


def ensure_firmware(module):
    params = module.params
    firmware = params["firmware"]
    check_firmware_file(module, firmware)
    if module.check_mode:
        rc, info = run_ostrel(module, ["info", params["address"]])
        if rc != 0:
            module.fail_json(msg=info.get("error", "ostrel info failed"), result=info)
        return info.get("firmware") != file_version(firmware), info
    arguments = ["upgrade", params["address"], firmware, "--skip-installed", "--yes"]
    if params["allow_unsigned"]:
        arguments.append("--allow-unsigned")
    rc, result = run_ostrel(module, arguments)
    if rc != 0:
        module.fail_json(msg=result.get("error", "ostrel upgrade failed"), result=result)
    return result.get("result") == "complete", result


def ensure_config(module):
    params = module.params
    values = dict(params["config"] or {})
    for key in values:
        if key.lower() in ("password", "targetpassword"):
            module.fail_json(msg="config: set %s with new_password or new_target_password, "
                             "which are kept out of logs" % key)
    if params["new_password"] is not None:
        values["Password"] = params["new_password"]
    if params["new_target_password"] is not None:
        values["TargetPassword"] = params["new_target_password"]
    lines = []
    for key, value in sorted(values.items()):
        text = "%s=%s" % (key, value)
        if "\n" in text or "\r" in text:
            module.fail_json(msg="config: the value of %s holds a line break" % key)
        lines.append(text)
    arguments = ["config", "set", params["address"], "--values-file", "-"]
    if module.check_mode:
        arguments.append("--dry-run")
    rc, result = run_ostrel(module, arguments, data="\n".join(lines) + "\n")
    if rc != 0:
        module.fail_json(msg=result.get("error", "ostrel config set failed"), result=result)
    return bool(result.get("changed")), result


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
            ostrel=dict(type="str", default="ostrel"),
        ),
        supports_check_mode=True,
    )
    changed = False
    output = {}
    # Firmware first: an upgrade restarts the appliance.
    if module.params["firmware"]:
        firmware_changed, output["firmware"] = ensure_firmware(module)
        changed = changed or firmware_changed
    if (module.params["config"] or module.params["new_password"] is not None
            or module.params["new_target_password"] is not None):
        config_changed, output["config"] = ensure_config(module)
        changed = changed or config_changed
    module.exit_json(changed=changed, **output)


if __name__ == "__main__":
    main()
