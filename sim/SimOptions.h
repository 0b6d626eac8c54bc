#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ApplianceSettings.h"

namespace ostrel::sim {

// The command line of ostrel-sim.
struct SimOptions {
    std::string listenAddress = "127.0.0.1";
    uint16_t listenPort = 20010;
    int count = 1;  // 1..MOST_APPLIANCES
    std::optional<std::string> password;
    std::optional<std::string> model;
    std::optional<std::string> firmware;
    std::optional<std::string> loader;
    std::optional<std::string> nextFirmware;
    std::optional<std::string> nextLoader;
    std::optional<uint32_t> restartMs;
    double loss = 0.0;
    double duplicate = 0.0;
    // Seeds the chances of loss and duplication (and the session ids).
    std::optional<uint64_t> seed;
    std::string stateFile;
    bool allowLan = false;
    bool hearBroadcasts = false;
    // --unreachable-after-address-change: after a restart that would move an
    // appliance to another address it keeps answering only at its old one.
    bool unreachableAfterAddressChange = false;
    bool help = false;
    // --fill NAME=BYTES, in order: the text field NAME (of the record, or the
    // identity's ModelName, FirmwareVersion, LoaderVersion) holds BYTES bytes.
    std::vector<std::pair<std::string, size_t>> fills;
    // --ignore-field NAME: record fields that CMD_SET_CONFIG acknowledges but
    // leaves as they are.
    std::vector<std::string> ignoredFields;
};

// The most appliances one ostrel-sim runs (--count).
inline constexpr int MOST_APPLIANCES = 1000;

// The longest text a record or identity field can carry (a 16-bit count).
inline constexpr size_t MAX_FILL_BYTES = 65535;

// The text --fill puts into a field: `bytes` letters "abc...xyzabc...".
std::string FillText(size_t bytes);

// Puts the --fill texts and --ignore-field fields of `options` into
// `settings` (ParseSimOptions has checked their names).
void ApplyFieldOptions(const SimOptions& options, ApplianceSettings& settings);

// Parses the arguments after the program name. False with `error` set when
// an option is unknown, lacks its value or has a bad one.
bool ParseSimOptions(const std::vector<std::string>& args, SimOptions& options, std::string& error);

// The --help text.
std::string SimHelpText();

// The appliances' addresses: the listen address, then the addresses after
// it that end neither in .0 nor in .255 (which a /24 network keeps for
// itself and its broadcast), `count` in all. False with `error` set when
// they would leave 127.0.0.0/8 without --allow-lan, or run past
// 255.255.255.255.
bool SimAddresses(const SimOptions& options, std::vector<std::string>& addresses,
                  std::string& error);

bool IsLoopbackAddress(const std::string& address);

}  // namespace ostrel::sim
