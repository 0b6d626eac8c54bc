#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "link/DeviceRecords.h"

namespace ostrel::sim {

// One field of the configuration record: its tag, its name (the key of the
// device configuration file) and where it lives in the record. The member's
// type fixes the value's shape: u32 (IPv4 addresses), u16, signed u16, text,
// six MAC bytes.
using ConfigFieldRef =
    std::variant<uint32_t DeviceConfigRecord::*, uint16_t DeviceConfigRecord::*,
                 int16_t DeviceConfigRecord::*, std::string DeviceConfigRecord::*,
                 std::array<uint8_t, 6> DeviceConfigRecord::*>;

struct ConfigField {
    uint16_t tag;
    const char* name;
    ConfigFieldRef field;
};

// The fields a CMD_SET_CONFIG may carry, in the order in which the record travels.
const std::vector<ConfigField>& WritableConfigFields();
const ConfigField* FindWritableConfigField(uint16_t tag);
// By name, exactly as WritableConfigFields spells it; null when unknown.
const ConfigField* FindWritableConfigField(const std::string& name);

}  // namespace ostrel::sim
