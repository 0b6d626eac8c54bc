#pragma once

#include "platform/Clock.h"

namespace ostrel {

// The desktop's clock. Sleeping on the GUI thread keeps the window painting:
// events other than user input are processed while the time passes, so long
// device waits never look like a hung program. On other threads it sleeps.
class QtClock : public SteadyClock {
  public:
    void Sleep(uint32_t ms) override;
};

}  // namespace ostrel
