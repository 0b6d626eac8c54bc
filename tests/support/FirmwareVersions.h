// Firmware versions the tests' images and appliances report, as the
// appliance packs them: one byte per part, most significant first.
#pragma once

#include <cstdint>

namespace ostrel::testsupport {

inline constexpr uint32_t V5_2_0_17 = 0x05020011;
inline constexpr uint32_t V5_2_0_20 = 0x05020014;
inline constexpr uint32_t V3_0_2_0 = 0x03000200;

}  // namespace ostrel::testsupport
