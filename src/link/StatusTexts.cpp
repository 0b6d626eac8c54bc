#include "link/StatusTexts.h"

namespace ostrel {

namespace {

std::string Kbps(int64_t kilobits) {
    return std::to_string(kilobits) + "Kbps";
}

// bit/s to kbit/s, rounded half up. Computed in 64 bits: a speed near the
// top of the 32-bit range would otherwise overflow when 500 is added.
std::string MeasuredSpeed(int32_t bitsPerSecond) {
    return bitsPerSecond > 0 ? Kbps((int64_t{bitsPerSecond} + 500) / 1000) : std::string();
}

std::string LineSpeed(int32_t kilobitsPerSecond) {
    return kilobitsPerSecond > 0 ? Kbps(kilobitsPerSecond) : std::string();
}

}  // namespace

std::string FormatRunTime(uint32_t seconds) {
    if (seconds == 0) {
        return {};
    }
    return std::to_string(seconds / 86400) + " days, " + std::to_string((seconds / 3600) % 24) +
           " hours, " + std::to_string((seconds / 60) % 60) + " mins";
}

StatusTexts FormatStatusTexts(const DeviceStatusRecord& status) {
    StatusTexts texts;
    texts.Version = status.StatusVersion;
    texts.RunTime = FormatRunTime(status.StatusRunTime);
    texts.TestsCompleted = std::to_string(status.TestsCompleted);
    if (status.RoundTripTime >= 0) {
        texts.RoundTripTime = std::to_string(status.RoundTripTime) + "ms";
    }
    texts.DownloadSpeed = MeasuredSpeed(status.DownloadSpeed);
    texts.DownloadLineSpeed = LineSpeed(status.DownloadLineSpeed);
    texts.UploadSpeed = MeasuredSpeed(status.UploadSpeed);
    texts.UploadLineSpeed = LineSpeed(status.UploadLineSpeed);
    return texts;
}

}  // namespace ostrel
