#pragma once

// A status record holding only summary test results, for tests of how they
// are shown.

#include <cstdint>

#include "link/DeviceRecords.h"

namespace ostrel::testsupport {

inline DeviceStatusRecord StatusResults(int32_t tests, int32_t rtt, int32_t down,
                                        int32_t downLine, int32_t up, int32_t upLine) {
    DeviceStatusRecord status;
    status.TestsCompleted = tests;
    status.RoundTripTime = rtt;
    status.DownloadSpeed = down;
    status.DownloadLineSpeed = downLine;
    status.UploadSpeed = up;
    status.UploadLineSpeed = upLine;
    return status;
}

}  // namespace ostrel::testsupport
