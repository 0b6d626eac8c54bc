// discover: one login probe to the directed broadcast address of each
// interface and to the limited broadcast; every appliance that answers once.
#include <algorithm>
#include <cstdio>
#include <set>

#include "app/DiscoveryDetails.h"
#include "app/DiscoveryTargets.h"
#include "cli/CliContext.h"
#include "link/BroadcastDiscovery.h"
#include "platform/DottedDecimal.h"

namespace ostrel::cli {

namespace {

// Upper bound accepted for --timeout, in seconds.
constexpr const char* LIMITED_BROADCAST = app::LIMITED_BROADCAST;
constexpr uint32_t DEFAULT_LISTEN_MS = app::DISCOVERY_LISTEN_MS;
constexpr double LONGEST_LISTEN_SECONDS = 600;
constexpr int SWEEP_SUBNETS = 255;

// The whole text must be a number, and the seconds must be above 0 and at most 600; the comparison
// also rejects NaN. For example "2.5" sets `ms` to 2500, and on any rejection `ms` keeps its
// previous value.
bool ParseSeconds(const std::string& text, uint32_t& ms) {
    char* end = nullptr;
    const double seconds = std::strtod(text.c_str(), &end);
    if (text.empty() || end == nullptr || *end != '\0' || !(seconds > 0) ||
        seconds > LONGEST_LISTEN_SECONDS) {
        return false;
    }
    ms = static_cast<uint32_t>(seconds * 1000);
    return true;
}

// Pads to `width` with at least one space, so columns never touch: Column("MODEL", 24) adds 19
// spaces, while a 20-character address in a 17-wide column gets a single space and pushes the rest
// of the line right.
std::string Column(const std::string& text, size_t width) {
    return text + std::string(width > text.size() ? width - text.size() : 1, ' ');
}

}  // namespace

int CommandDiscover(CliContext& context) {
    uint32_t listenMs = DEFAULT_LISTEN_MS;
    if (context.Options.Has("timeout") &&
        !ParseSeconds(context.Options.Value("timeout"), listenMs)) {
        return context.Fail(app::ResultCode::Usage,
                            "--timeout needs a number of seconds (at most 600)");
    }

    // The networks to probe: those named, or every one that is up.
    const auto interfaces = context.Environment.Interfaces.Interfaces();
    // Probe addresses in first-added order with no duplicates; the linear search in addTarget is
    // over at most a few hundred entries.
    std::vector<std::string> targets;
    auto addTarget = [&](const std::string& address) {
        if (std::find(targets.begin(), targets.end(), address) == targets.end()) {
            targets.push_back(address);
        }
    };
    auto named = context.Options.Options.find("interface");
    if (named != context.Options.Options.end()) {
        // Each --interface name must match at least one interface, and every interface bearing
        // that name contributes its directed broadcast. An unknown name fails before anything is
        // sent.
        for (const auto& name : named->second) {
            bool found = false;
            for (const auto& network : interfaces) {
                if (network.Name == name) {
                    addTarget(FormatDottedAddress(DirectedBroadcast(network)));
                    found = true;
                }
            }
            if (!found) {
                return context.Fail(app::ResultCode::Usage,
                                    "no IPv4 interface named '" + name + "'");
            }
        }
    } else {
        for (const auto& address : UpBroadcastAddresses(interfaces)) {
            addTarget(address);
        }
    }
    if (context.Options.Has("sweep")) {
        for (int i = 0; i < SWEEP_SUBNETS; ++i) {
            char address[32];
            std::snprintf(address, sizeof address, "192.168.%d.255", i);
            addTarget(address);
        }
    }
    // The limited broadcast is always probed, after every other target, unless an earlier step
    // already added it.
    addTarget(LIMITED_BROADCAST);

    const DiscoveryResult found =
        DiscoverByBroadcast(context.Transports(), context.Environment.LinkClock, targets,
                            context.PortNumber, context.Password, listenMs);
    // The error text is the last recorded send error, and the JSON still carries an empty devices
    // array.
    if (found.NothingSent()) {
        // Not "no appliance answered": nobody could have heard the probes.
        return context.Fail(app::ResultCode::NoAnswer,
                            "No probe could be sent (" + found.Errors.back() + ")",
                            {{"devices", Json::array()}});
    }
    // Failed sends to some targets are only noted, and devices found through the others are still
    // listed.
    for (const auto& error : found.Errors) {
        context.Output.Note("Send failed: " + error);
    }

    const bool details = context.Options.Has("details");
    // Default entries keep identities[i] valid for every device when --details is absent.
    std::vector<app::ApplianceIdentity> identities(found.Devices.size());
    if (details) {
        // A separate link makes a second round of requests to each found device for MAC, serial
        // and name.
        auto link = context.MakeLink();
        identities = app::ReadDiscoveredIdentities(*link, found.Devices, context.Port,
                                                   context.Password, context.Options.Retry);
    }

    Json devices = Json::array();
    // The header is printed only if at least one device answered.
    if (!found.Devices.empty()) {
        context.Output.Text(
            Column("ADDRESS", 17) + Column("MODEL", 24) + Column("FIRMWARE", 12) +
            Column("IMAGE", 14) + Column("LOADER", 10) +
            (details ? Column("INTERFACE", 11) + Column("MAC", 19) + Column("SERIAL", 14) + "NAME"
                     : "INTERFACE"));
    }
    for (size_t i = 0; i < found.Devices.size(); ++i) {
        const DiscoveredDevice& device = found.Devices[i];
        Json entry = {{"address", device.Address},          {"model", device.ModelName},
                      {"firmware", device.FirmwareVersion}, {"image", device.RunningImage},
                      {"loader", device.LoaderVersion},     {"interface", device.Interface}};
        if (details) {
            entry["mac"] = identities[i].Mac;
            entry["serial"] = identities[i].Serial;
            entry["uniqueName"] = identities[i].UniqueName;
        }
        // The key is present only for a device that refused the password, never as false.
        if (device.Refused) {
            entry["passwordRefused"] = true;
        }
        devices.push_back(entry);
        std::string line = Column(device.Address, 17) +
                           Column(device.Refused ? "(password refused)" : device.ModelName, 24) +
                           Column(device.FirmwareVersion, 12) + Column(device.RunningImage, 14) +
                           Column(device.LoaderVersion, 10);
        if (details) {
            line += Column(device.Interface, 11) + Column(identities[i].Mac, 19) +
                    Column(identities[i].Serial, 14) + identities[i].UniqueName;
        } else {
            line += device.Interface;
        }
        // Trailing pad spaces from the last column are removed, for example when the interface or
        // unique name is empty.
        line.erase(line.find_last_not_of(' ') + 1);
        context.Output.Text(line);
    }
    if (found.Devices.empty()) {
        context.Output.Text("No appliance answered");
    }
    // Finding no appliance is still a successful exit, with an empty devices array.
    return context.Finish(EXIT_DONE, {{"devices", devices}});
}

}  // namespace ostrel::cli
