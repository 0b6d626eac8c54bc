/*
 * Gates a page's entry on a fresh login and then its reads, all under one wait scope. Any failure
 * sets the navigator's block, so later entries are refused without touching the link.
 */
#include "ui/PageActivation.h"

#include "link/ZelkManager.h"
#include "ui/LinkWaits.h"
#include "ui/PageNavigator.h"
#include "ui/SheetPage.h"

namespace ostrel {

namespace {
// The reconnect is given the login's own timeout, so it waits for one full login attempt.
constexpr uint32_t ACTIVATION_RECONNECT_MS = CZelkManager::LOGIN_TIMEOUT_MS;
}  // namespace

bool ActivateWithReads(SheetPage& page, std::initializer_list<ActivationRead> reads) {
    PageNavigator& navigator = page.Navigator();
    if (navigator.ActivationBlocked()) {
        return false;
    }
    WaitCursorScope cursor(page.GetPrompter());
    const std::string target = WaitTarget(page.Manager().DeviceAddress());
    LinkScope busy(page.Waits(), {"Connecting to " + target + "…", ACTIVATION_RECONNECT_MS, true});
    page.Manager().Reconnect(ACTIVATION_RECONNECT_MS);
    if (!page.Manager().IsConnected()) {
        navigator.SetActivationBlocked(true);
        return false;
    }
    busy.Next(ReadWait("Reading from " + target + "…"));
    for (const ActivationRead& step : reads) {
        // The first failing read ends the loop; reads before it are not undone.
        if (!step.read()) {
            page.GetPrompter().Tell(step.failureMessage);
            navigator.SetActivationBlocked(true);
            return false;
        }
    }
    return true;
}

}  // namespace ostrel
