#pragma once

#include "platform/Clock.h"

namespace ostrel {

// The desktop's clock. Sleeping on the GUI thread keeps the window painting
// and its timers running, so long device waits never look like a hung
// program; what the operator clicks or types meanwhile is dropped (never
// delivered after the wait), except in the wait's own progress window. On
// other threads it sleeps.
class QtClock : public SteadyClock {
  public:
    void Sleep(uint32_t ms) override;
};

}  // namespace ostrel
