#include "link/LoginRetry.h"

#include "link/ZelkManager.h"

namespace ostrel {

// Only NoAnswer and NoSocket count as losses; every other end is final.
bool LoginMayBeRetried(const CZelkManager& link) {
    const auto end = link.LastLoginEnd();
    return end == CZelkManager::LoginEnd::NoAnswer || end == CZelkManager::LoginEnd::NoSocket;
}

// Each try but the last runs inside a QuietScope that closes before the retry check. With tries 3:
// two quiet tries, then one that shows its messages. With tries 1 or less, only the final try
// runs.
bool ReconnectTrying(CZelkManager& link, int tries, uint32_t waitMs) {
    for (int left = tries; left > 1; --left) {
        {
            CZelkManager::QuietScope quiet(link);
            if (link.Reconnect(waitMs)) {
                return true;
            }
        }
        if (!LoginMayBeRetried(link)) {
            return false;
        }
    }
    return link.Reconnect(waitMs);
}

}  // namespace ostrel
