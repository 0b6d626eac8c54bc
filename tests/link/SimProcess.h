#pragma once

// The ostrel-sim program as a child process on loopback, for the tests and
// the benchmark that talk to it over real UDP.

#include <cstdint>
#include <string>
#include <vector>

#include "support/ChildProcess.h"

namespace ostrel::linktest {

class SimProcess {
  public:
    // Starts the program and reads its first "listening on ADDRESS:PORT"
    // line (waiting up to 10 s).
    SimProcess(const std::string& program, const std::vector<std::string>& args)
        : child_(program, args) {
        const std::string marker = "listening on ";
        std::string line;
        if (!child_.Started() || !child_.ReadLine(line) || line.rfind(marker, 0) != 0) {
            return;
        }
        size_t colon = line.rfind(':');
        if (colon == std::string::npos || colon < marker.size()) {
            return;
        }
        address_ = line.substr(marker.size(), colon - marker.size());
        port_ = static_cast<uint16_t>(std::stoul(line.substr(colon + 1)));
    }

    bool Started() const { return port_ != 0; }
    const std::string& Address() const { return address_; }
    uint16_t Port() const { return port_; }
    // SIGTERM; the exit status as from waitpid (0: exited with 0).
    int Stop() { return child_.Stop(); }

  private:
    testsupport::ChildProcess child_;
    std::string address_;
    uint16_t port_ = 0;
};

}  // namespace ostrel::linktest
