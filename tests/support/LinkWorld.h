#pragma once

// A device link on the virtual network, with a scripted prompter, as the
// application layer's tests use it: add appliances to `network` and drive
// `link`.

#include "link/ZelkManager.h"
#include "platform/ScriptedPrompter.h"
#include "platform/VirtualClock.h"
#include "platform/VirtualNetwork.h"

namespace ostrel::testsupport {

struct LinkWorld {
    VirtualClock clock;
    VirtualNetwork network{clock};
    VirtualHost host{network, "192.168.1.10"};
    ScriptedPrompter prompter;
    CZelkManager link{host, clock, prompter};
};

}  // namespace ostrel::testsupport
