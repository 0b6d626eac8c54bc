#pragma once

#include <cstdint>
#include <set>
#include <string>

#include "ApplianceSettings.h"
#include "link/DataStream.h"
#include "link/DeviceRecords.h"

namespace ostrel::sim {

// The appliance's side of the tagged records.

// Login reply: tags 2 (firmware version), 21 (model), 22 (running image) and
// 32 (loader version), each as text, less the omitted ones.
void PutLoginIdentity(CDataStream& out, const Identity& identity, const std::string& runningImage,
                      const std::set<uint16_t>& omitted);

// Configuration reply: tag 1 (when not empty), 2 (the firmware version), 14,
// every writable field in the record's order, then 1000 (run time). The MAC
// address carries a 16-bit count. Unsupported tags are left out.
void PutConfigRecord(CDataStream& out, const DeviceConfigRecord& record,
                     const std::string& firmwareVersion, uint32_t runTimeSeconds,
                     const std::set<uint16_t>& unsupported);

// Reads the tagged fields of a CMD_SET_CONFIG request (the MAC address with
// the 32-bit count 00 00 00 06) from the read position to the end into
// `record`, which keeps the fields the request does not carry. False (and
// `record` untouched) when a value is cut short, a tag is unknown, read-only
// or unsupported, the MAC count is not 6, or a password is neither empty nor
// a 40-character digest.
bool ParseConfigRequest(CDataStream& in, DeviceConfigRecord& record,
                        const std::set<uint16_t>& unsupported);

// Status reply: tags 2 and 32 (the identity's versions), 1000 (run time) and
// 1001 to 1006 (test results), less the omitted ones.
void PutStatusRecord(CDataStream& out, const DeviceStatusRecord& status, const Identity& identity,
                     uint32_t runTimeSeconds, const std::set<uint16_t>& omitted);

}  // namespace ostrel::sim
