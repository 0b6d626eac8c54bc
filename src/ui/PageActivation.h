#pragma once

#include <functional>
#include <initializer_list>
#include <string>

namespace ostrel {

class SheetPage;

// What the pages say when the appliance's configuration cannot be read.
inline constexpr const char* CONFIGURATION_READ_FAILED =
    "Failed to retrieve configuration from device. Please reconnect and try again.";

// One read a page makes when it is selected, and the message shown when it
// fails.
struct ActivationRead {
    std::function<bool()> read;
    std::string failureMessage;
};

// The activation rule of the pages that show an appliance's data: refused
// while the navigator's ActivationBlocked is set; otherwise, under the wait
// cursor, log in again (2000 ms) and make the reads in order. A failed login
// (which shows its own message) or a failed read (whose message is shown)
// sets ActivationBlocked and refuses, which holds the operator on the Connect
// page until it clears the flag.
bool ActivateWithReads(SheetPage& page, std::initializer_list<ActivationRead> reads);

}  // namespace ostrel
