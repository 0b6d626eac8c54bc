#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace ostrel::app {

// A fixed local port for the management sockets (--source-port), so that a
// host firewall can let the appliances' answers in by a rule for that port.
// Links side by side (batch units, inventory reads) cannot share one port:
// the link in place i of k binds first + i.

// Reads the first port: a number from 1 to 65535. False with `error` set
// otherwise.
bool ParseSourcePort(const std::string& text, uint16_t& port, std::string& error);

// Empty when `units` links side by side starting at `first` fit below 65536;
// else why not.
std::string SourcePortRangeError(uint16_t first, int units);

// The places of links side by side: each link takes the lowest free place
// and binds its port until it gives it back.
class SourcePortPlaces {
  public:
    SourcePortPlaces(uint16_t first, int count);

    // The port of the lowest free place, taken. Throws std::runtime_error
    // when every place is taken (more links at once than places).
    uint16_t Take();
    void Give(uint16_t port);

  private:
    std::mutex mutex_;
    uint16_t first_;
    std::vector<bool> taken_;
};

}  // namespace ostrel::app
