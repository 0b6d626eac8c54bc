#pragma once

#include <cstdint>
#include <string>

#include "link/DeviceRecords.h"

namespace ostrel {

class CIni;

// The section of a device configuration file.
inline constexpr const char* CONFIG_FILE_SECTION = "OstrelCtCommission";

// An address key: written as "%u.%u.%u.%u"; read with the dotted-decimal
// rule (0 for a missing or malformed value).
void ExchangeAddressKey(CIni& ini, bool read, uint32_t& field, const std::string& key);

// Exchanges the 23 keys of a device configuration file with the record, in
// their order: read mode replaces each field by the file's value (a missing
// key gives 0, 0.0.0.0 or ""), write mode writes each field as a template.
// Passwords and unique-name lists are the caller's business.
void ExchangeConfigurationKeys(CIni& ini, bool read, DeviceConfigRecord& config);

}  // namespace ostrel
