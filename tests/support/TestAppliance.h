// The address of the one simulated appliance most tests talk to.
#pragma once

namespace ostrel::testsupport {

inline constexpr const char* APPLIANCE = "192.168.1.50";

}  // namespace ostrel::testsupport
