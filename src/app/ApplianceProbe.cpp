/*
 * Probes one appliance through a DeviceSession: it logs in, reads the status only when the login
 * worked, and copies what the link reported into a ProbeReading. The retry wait per try is derived
 * from the request's timeout so that both steps with all their tries fit, and the elapsed time is
 * measured on the given clock.
 */
#include "app/ApplianceProbe.h"

#include <algorithm>

#include "app/DeviceSession.h"
#include "link/ZelkManager.h"
#include "platform/Clock.h"

namespace ostrel::app {

namespace {

// A login and a status read, each with this many tries, fit in the timeout.
constexpr int PROBE_RETRIES = 2;
// Two steps of three tries each make 6; the default 10000 ms timeout gives 10000 / 6 = 1666 ms per
// try.
constexpr uint32_t TRIES_PER_TIMEOUT = 2 * (PROBE_RETRIES + 1);

}  // namespace

ProbeReading ReadingFromLink(const CZelkManager& link, bool up) {
    ProbeReading reading;
    reading.Up = up;
    reading.Model = link.ModelName;
    reading.Firmware = link.FirmwareVersion;
    reading.Loader = link.LoaderVersion;
    reading.Image = link.RunningImage;
    if (up) {
        // The status is copied only after a successful read; otherwise it stays default.
        reading.Status = link.DeviceStatus;
    }
    return reading;
}

ProbeReading ProbeAppliance(CZelkManager& link, Clock& clock, const ProbeRequest& request) {
    ProbeReading reading;
    const uint32_t start = clock.Tick();
    const RetryPolicy retries{PROBE_RETRIES,
                              std::max<uint32_t>(1, request.TimeoutMs / TRIES_PER_TIMEOUT)};
    DeviceSession session(link, true, SessionUse::Changing, retries);
    if (!session.LogIn(request.Target, request.Port, request.Password)) {
        reading.Failure = session.Failure();
    } else {
        const bool up = session.ReadStatus();
        // Identity is copied even when the status read failed, since the login already filled it
        // on the link.
        reading = ReadingFromLink(link, up);
        reading.Failure = session.Failure();
    }
    reading.DurationMs = TicksSince(clock, start);
    return reading;
}

}  // namespace ostrel::app
