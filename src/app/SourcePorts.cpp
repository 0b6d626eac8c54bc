/*
 * Validates the --source-port value and the span of ports it needs, and hands out consecutive
 * ports to concurrent links, each taking the lowest free one under a mutex and giving it back when
 * done.
 */
#include "app/SourcePorts.h"

#include <stdexcept>

namespace ostrel::app {

bool ParseSourcePort(const std::string& text, uint16_t& port, std::string& error) {
    // Checking length and digits first keeps std::stoi from throwing or overflowing; 0 and values
    // above 65535 are refused.
    if (text.empty() || text.size() > 5 ||
        text.find_first_not_of("0123456789") != std::string::npos || std::stoi(text) < 1 ||
        std::stoi(text) > 65535) {
        error = "--source-port needs a number from 1 to 65535";
        return false;
    }
    port = static_cast<uint16_t>(std::stoi(text));
    return true;
}

std::string SourcePortRangeError(uint16_t first, int units) {
    // For example, first 65530 with 10 units would need ports up to 65539, so it is refused; fewer
    // than one unit is never an error.
    if (units < 1 || static_cast<long>(first) + units - 1 <= 65535) {
        return {};
    }
    return "--source-port " + std::to_string(first) + " with " + std::to_string(units) +
           " units at once needs ports up to " + std::to_string(first + units - 1) +
           "; the last port is 65535";
}

// A count of 0 or less still gives one place.
SourcePortPlaces::SourcePortPlaces(uint16_t first, int count)
    : first_(first), taken_(static_cast<size_t>(count > 0 ? count : 1), false) {}

uint16_t SourcePortPlaces::Take() {
    std::lock_guard lock(mutex_);
    for (size_t place = 0; place < taken_.size(); ++place) {
        if (!taken_[place]) {
            taken_[place] = true;
            return static_cast<uint16_t>(first_ + place);
        }
    }
    throw std::runtime_error("more links at once than source ports (" +
                             std::to_string(taken_.size()) + ")");
}

void SourcePortPlaces::Give(uint16_t port) {
    std::lock_guard lock(mutex_);
    if (port >= first_ && static_cast<size_t>(port - first_) < taken_.size()) {
        taken_[port - first_] = false;
    }
}

}  // namespace ostrel::app
