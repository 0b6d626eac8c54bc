#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "FlashMemory.h"
#include "link/DeviceRecords.h"

namespace ostrel::sim {

// The name an appliance reports as its running image while the flash loader runs.
inline constexpr const char* FLASH_LOADER_IMAGE = "FlashLoader";

// What the appliance says about itself at login (tags 2, 21, 22, 32).
struct Identity {
    std::string ModelName = "OstrelCT1 Appliance";
    std::string FirmwareVersion = "5.2.0.17";
    std::string LoaderVersion = "1.0.0.9";
    // The running image's name while the application runs.
    std::string ApplicationImage = "Tavrolin";

    bool operator==(const Identity&) const = default;
};

// Tags that older appliances neither report nor accept.
inline const std::set<uint16_t>& OlderApplianceMissingTags() {
    static const std::set<uint16_t> tags{23, 26, 33, 34, 35, 36, 27, 28, 29, 30};
    return tags;
}

// Everything an appliance starts with. The record's Password and
// TargetPassword are 40-character digests (or empty: no password).
// What a restart that would move the appliance to another address (a new
// BoardIP, or a DHCP lease) leads to, as seen from the utility's network.
enum class AddressChangeReach {
    Moves,              // it answers at its new address
    StaysAtOldAddress,  // its new address is not reached: it answers only at the old one
                        // (as an appliance whose new subnet is not routed would appear)
    AnswersNowhere,     // it is reached nowhere (until the simulator restarts)
};

struct ApplianceSettings {
    Identity identity;
    // The stored configuration. A BoardIP of 0 is replaced by the address the
    // appliance starts at.
    DeviceConfigRecord record;
    // What factory defaults and the recovery broadcast restore; when unset,
    // the starting record without its passwords.
    std::optional<DeviceConfigRecord> factoryDefaults;
    // Test results reported by CMD_GET_STATUS. Its version texts are not used:
    // the status reports the identity's versions.
    DeviceStatusRecord status;

    // How long a restart (or factory reset) keeps the appliance silent.
    uint32_t restartMs = 5000;
    // The address a restart with UseDHCP 1 leads to; empty: it keeps its address.
    std::string dhcpAddress;
    // See AddressChangeReach.
    AddressChangeReach addressChangeReach = AddressChangeReach::Moves;
    // The appliance starts in its flash loader.
    bool startInLoader = false;
    // CMD_SET_CONFIG is refused with 0x9003.
    bool rejectConfig = false;
    // CMD_VALIDATE is refused with 0x9009.
    bool failValidation = false;
    // When set, CMD_VALIDATE also checks the flash the way an appliance checks
    // its image: every page of this image must read back exactly, else 0x9009.
    std::optional<FlashMemory> validationImage;
    // The FirmwareVersion reported after a successful validation and the
    // restart that follows (the version of the image the test wrote); empty:
    // unchanged. Several separated by commas are taken one per upgrade.
    std::string nextFirmwareVersion;
    // The LoaderVersion reported after a restart that follows an acknowledged
    // write into the loader's region (below 64 KiB or the topmost page).
    std::string nextLoaderVersion;

    // The flash range that holds the boot or flash loader, as first and last
    // address. Unset: by the model, the topmost page for a model containing
    // "OstrelCX1" or "DERI1025", otherwise the first 64 KiB.
    std::optional<std::pair<uint32_t, uint32_t>> loaderRegion;
    // While the application runs it refuses (0x9007, 0x9008) to erase or write
    // flash outside the loader region: application images are written through
    // the flash loader.
    bool protectRunningApplication = true;

    // Login reply tags (2, 21, 22, 32) left out.
    std::set<uint16_t> omittedLoginTags;
    // Status reply tags (2, 32, 1000 to 1006) left out.
    std::set<uint16_t> omittedStatusTags;
    // Configuration tags the appliance neither reports nor accepts
    // (OlderApplianceMissingTags() for an older appliance).
    std::set<uint16_t> unsupportedConfigTags;
    // Configuration tags the appliance silently ignores: CMD_SET_CONFIG is
    // acknowledged, but these fields keep their stored values.
    std::set<uint16_t> ignoredConfigTags;

    // Seeds the session ids and the chance faults.
    uint64_t seed = 1;
    // At most this many wire log entries are kept (the oldest go first).
    size_t wireLogLimit = 1000000;
};

// A complete record for an appliance at `address`: fixed address in a /24,
// gateway and DNS at .1, a MAC address and serial number derived from the
// address, every optional field reported, no passwords.
DeviceConfigRecord StandardRecord(const std::string& address);

// The loader region in effect for `settings` (see loaderRegion).
std::pair<uint32_t, uint32_t> LoaderRegionOf(const ApplianceSettings& settings);

// StandardRecord plus default identity and timings.
ApplianceSettings StandardSettings(const std::string& address);

}  // namespace ostrel::sim
