// The status record: versions, run time and summary test results.
#include "link/DeviceText.h"
#include "link/Frame.h"
#include "link/ZelkManager.h"

namespace ostrel {

namespace {

// Reads the tagged fields to the end of the datagram, storing each value as
// soon as it is read. False when a value is cut short or a tag is unknown:
// the reply is then unusable, though what it gave so far stays stored.
bool ReadStatus(CDataStream& stream, DeviceStatusRecord& status) {
    for (;;) {
        uint16_t tag = 0;
        if (!stream.GetU16(tag)) {
            return true;
        }
        std::string* text = tag == 2    ? &status.StatusVersion
                            : tag == 32 ? &status.StatusLoaderVersion
                                        : nullptr;
        if (text != nullptr) {
            std::string bytes;
            if (!stream.GetString(bytes)) {
                return false;
            }
            *text = DecodeDeviceText(bytes);
            continue;
        }
        if (tag < 1000 || tag > 1006) {
            return false;
        }
        uint32_t value = 0;
        if (!stream.GetU32(value)) {
            return false;
        }
        int32_t* counters[] = {&status.TestsCompleted, &status.RoundTripTime,
                               &status.DownloadSpeed,  &status.DownloadLineSpeed,
                               &status.UploadSpeed,    &status.UploadLineSpeed};
        if (tag == 1000) {
            status.StatusRunTime = value;
        } else {
            *counters[tag - 1001] = static_cast<int32_t>(value);
        }
    }
}

}  // namespace

bool CZelkManager::GetStatus() {
    OperationScope operation(*this);
    if (!socket_) {
        return false;
    }
    SendHeaderOnly(CMD_GET_STATUS);
    bool complete = PollReplies(answerWaitMs_, [this](CDataStream& reply, uint16_t code) {
        return code == AckCode(CMD_GET_STATUS) && ReadStatus(reply, DeviceStatus);
    });
    if (!complete && !Aborted()) {
        CloseSocket();
    }
    return complete;
}

}  // namespace ostrel
