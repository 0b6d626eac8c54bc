/*
 * Chooses the post-restart address from the record's UseDHCP flag and BoardIP.
 */
#include "link/RestartAddress.h"

#include "platform/DottedDecimal.h"

namespace ostrel {

std::string AddressAfterRestart(const DeviceConfigRecord& record) {
    return record.UseDHCP != 0 ? std::string() : FormatDottedAddress(record.BoardIP);
}

}  // namespace ostrel
