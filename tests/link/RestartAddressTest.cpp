#include "link/RestartAddress.h"

#include <gtest/gtest.h>

namespace ostrel {
namespace {

TEST(AddressAfterRestart, IsTheNewFixedAddressOrNoneUnderDhcp) {
    DeviceConfigRecord record;
    record.BoardIP = 0xC0A80132;
    record.UseDHCP = 0;
    EXPECT_EQ(AddressAfterRestart(record), "192.168.1.50");
    record.UseDHCP = 1;
    EXPECT_EQ(AddressAfterRestart(record), "");
}

}  // namespace
}  // namespace ostrel
