#pragma once

#include <string>

#include "link/DeviceRecords.h"

namespace ostrel {

// Where an appliance answers after a restart that applies `record`: its new
// fixed address, or "" (the next login goes out as a broadcast) when it now
// takes its address by DHCP and the new one is not known yet.
std::string AddressAfterRestart(const DeviceConfigRecord& record);

}  // namespace ostrel
