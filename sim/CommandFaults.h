#pragma once

#include <cstdint>
#include <vector>

namespace ostrel::sim {

// Misbehaviour injected into one command's exchanges. Counts ("the first N")
// refer to the requests of that command that reached the appliance with a
// valid session (any request, for the login and the recovery broadcast).
struct CommandFaults {
    // Requests dropped before the appliance looks at them: the first
    // `ignoreFirst`, then each with the chance `requestLoss`.
    int ignoreFirst = 0;
    double requestLoss = 0.0;
    // The next `nakFirst` requests are refused with NAK_BASE | command and not
    // carried out.
    int nakFirst = 0;
    // Replies dropped after the request was carried out, each with this chance.
    double replyLoss = 0.0;
    // Every reply leaves this much later than the request arrived.
    uint32_t replyDelayMs = 0;
    // Extra copies of every reply; they leave `duplicateDelayMs` after it.
    int duplicateReplies = 0;
    uint32_t duplicateDelayMs = 0;
    // Chances that a request is carried out twice (it arrived twice), and
    // that a reply goes out twice.
    double requestDuplication = 0.0;
    double replyDuplication = 0.0;
    // Stray datagrams sent just before every reply: a copy with another magic,
    // a copy with another session id, a copy cut short.
    bool strayOtherMagic = false;
    bool strayOtherSession = false;
    bool strayTruncated = false;
    // The first `truncateFirst` replies go out cut short (instead of whole);
    // cutting removes `truncateBytes` bytes from the end.
    int truncateFirst = 0;
    int truncateBytes = 1;
    // Raw bytes put in front of and after the payload of every ACK, such as
    // tags the utility does not know.
    std::vector<uint8_t> payloadBefore;
    std::vector<uint8_t> payloadAfter;
};

}  // namespace ostrel::sim
