#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ostrel::sim {

// The command line of ostrel-sim.
struct SimOptions {
    std::string listenAddress = "127.0.0.1";
    uint16_t listenPort = 20010;
    int count = 1;
    std::optional<std::string> password;
    std::optional<std::string> model;
    std::optional<std::string> firmware;
    std::optional<std::string> loader;
    std::optional<std::string> nextFirmware;
    std::optional<std::string> nextLoader;
    std::optional<uint32_t> restartMs;
    double loss = 0.0;
    std::string stateFile;
    bool allowLan = false;
    bool hearBroadcasts = false;
    bool help = false;
};

// Parses the arguments after the program name. False with `error` set when
// an option is unknown, lacks its value or has a bad one.
bool ParseSimOptions(const std::vector<std::string>& args, SimOptions& options, std::string& error);

// The --help text.
std::string SimHelpText();

// The appliances' addresses: `count` consecutive addresses from the listen
// address. False with `error` set when they would leave 127.0.0.0/8 without
// --allow-lan, or run past 255.255.255.255.
bool SimAddresses(const SimOptions& options, std::vector<std::string>& addresses,
                  std::string& error);

bool IsLoopbackAddress(const std::string& address);

}  // namespace ostrel::sim
