#pragma once

#include <cstdint>
#include <string>

#include "link/DeviceRecords.h"

namespace ostrel {

// How long an appliance has been running, from its run time in seconds:
// "%u days, %u hours, %u mins" (seconds are not shown); empty for 0, which
// the appliance reports when it has no run time to give.
std::string FormatRunTime(uint32_t seconds);

// The status page's eight texts, formatted from the status record.
struct StatusTexts {
    std::string Version;
    std::string RunTime;
    std::string TestsCompleted;
    std::string RoundTripTime;
    std::string DownloadSpeed;
    std::string DownloadLineSpeed;
    std::string UploadSpeed;
    std::string UploadLineSpeed;

    bool operator==(const StatusTexts&) const = default;
};

// Tests completed always shown; the round-trip time as "%dms" unless negative
// (nothing measured); the measured speeds arrive in bit/s and are shown in
// kbit/s rounded half up, the line speeds arrive in kbit/s and are shown as
// they are, both as "%dKbps" and only when positive.
StatusTexts FormatStatusTexts(const DeviceStatusRecord& status);

}  // namespace ostrel
