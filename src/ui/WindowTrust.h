#pragma once

#include "app/TrustedKeys.h"

namespace ostrel {

// The trusted-key folders the window reads firmware signatures against: the
// machine's and the user's (app::DefaultTrustedKeyFolders) unless
// UseTrustedKeyFolders chose others (tests never read the machine's).
app::TrustedKeyFolders WindowTrustedKeyFolders();
void UseTrustedKeyFolders(const app::TrustedKeyFolders& folders);

inline constexpr const char* UNTRUSTED_FIRMWARE_CAPTION = "Untrusted firmware";

}  // namespace ostrel
