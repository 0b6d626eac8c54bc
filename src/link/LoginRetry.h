#pragma once

#include <cstdint>

namespace ostrel {

class CZelkManager;

// Whether the link's last login failed the way a loss fails (no answer came,
// or no socket could be had for it), so that trying it again may help. A
// refused password, a target refused before sending and a stop are
// definite.
bool LoginMayBeRetried(const CZelkManager& link);

// Logs in again to the link's appliance (Reconnect), waiting `waitMs` per
// try, up to `tries` times while a try fails the way a loss fails. Every try
// but the last is quiet, so a front that shows the link's messages sees at
// most the last failure's. True once the appliance has answered.
bool ReconnectTrying(CZelkManager& link, int tries, uint32_t waitMs);

}  // namespace ostrel
