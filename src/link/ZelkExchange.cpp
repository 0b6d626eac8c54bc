// Sending requests and waiting for their replies.
#include <algorithm>
#include <optional>

#include "link/Frame.h"
#include "link/NetSocket.h"
#include "link/ZelkManager.h"
#include "platform/DottedDecimal.h"
#include "platform/SocketException.h"

namespace ostrel {

namespace {

// One host by its address alone: not 0.x.x.x, not multicast, not the
// limited broadcast.
bool IsHostAddress(uint32_t address) {
    uint32_t first = address >> 24;
    return first != 0 && first < 224;
}

// A single host as reading operations see it: also not a .255 address, which
// the link itself uses as a subnet broadcast.
bool IsUnicast(uint32_t address) {
    return IsHostAddress(address) && (address & 0xFF) != 0xFF;
}

}  // namespace

bool CZelkManager::OpenSocket() {
    CloseSocket();
    try {
        socket_ = transports_.CreateDatagramSocket();
        socket_->SetNonBlocking(1);
    } catch (const SocketException& e) {
        socket_.reset();
        prompter_.Tell(e.what());
    }
    return socket_ != nullptr;
}

void CZelkManager::CloseSocket() {
    if (socket_) {
        socket_->Close();
        socket_.reset();
    }
}

uint16_t CZelkManager::ManagementPortNumber() const {
    if (!portResolved_ || resolvedPortText_ != managementPort_) {
        resolvedPort_ = ResolveServicePort(managementPort_, "udp");
        resolvedPortText_ = managementPort_;
        portResolved_ = true;
    }
    return resolvedPort_;
}

bool CZelkManager::SendFrame(const CDataStream& stream) {
    if (!socket_) {
        return false;
    }
    std::string failure;
    try {
        socket_->SendTo(stream.Data(), stream.Length(), deviceAddress_, ManagementPortNumber());
        failure = socket_->LastSendFailure();
    } catch (const SocketException& e) {
        failure = e.what();
        // A quiet link leaves the reason to the failure it causes.
        if (!collectingSends_ && quietMode_ == 0) {
            prompter_.Tell(failure);
        }
    }
    if (collectingSends_) {
        ++LastSends.attempted;
        if (!failure.empty()) {
            ++LastSends.failed;
            LastSends.failure = failure;
        }
    }
    lastSendFailure_ = failure;
    LastSendTick = clock_.Tick();
    return failure.empty();
}

int CZelkManager::ReceiveDatagram(CDataStream& stream, std::string& sourceAddress,
                                  uint16_t& sourcePort) {
    if (!socket_) {
        return 0;
    }
    int received = 0;
    try {
        received = socket_->ReceiveFromVia(stream.WritePointer(), stream.FreeSpace(), sourceAddress,
                                           sourcePort, lastArrival_);
    } catch (const SocketException& e) {
        prompter_.Tell(e.what());
        return 0;
    }
    if (received < 1) {
        return received;
    }
    stream.Commit(received);
    return received;
}

bool CZelkManager::IsFromDevice(const std::string& address, uint16_t port) const {
    uint32_t device = 0;
    const bool named = ParseIpv4(deviceAddress_, device);
    if (GetAnswerRule() == AnswerRule::DeviceAddressOnly) {
        // One appliance is named: nobody answers for a target that is none.
        if (!named || !IsHostAddress(device)) {
            return false;
        }
    } else if (!named || !IsUnicast(device)) {
        return true;  // a broadcast target: any appliance may answer
    }
    uint32_t sender = 0;
    return ParseIpv4(address, sender) && sender == device && port == ManagementPortNumber();
}

bool CZelkManager::ReceiveReply(CDataStream& stream, uint16_t& code, std::string* sourceAddress,
                                uint16_t* sourcePort) {
    std::string from;
    uint16_t fromPort = 0;
    if (ReceiveDatagram(stream, from, fromPort) < 1) {
        return false;
    }
    FrameHeader header;
    if (!GetFrameHeader(stream, header) || header.magic != FRAME_MAGIC ||
        header.sessionId != sessionId_ || !IsFromDevice(from, fromPort)) {
        return false;
    }
    code = header.code;
    if (sourceAddress != nullptr) {
        *sourceAddress = from;
    }
    if (sourcePort != nullptr) {
        *sourcePort = fromPort;
    }
    return true;
}

bool CZelkManager::ReceiveAnswer(CDataStream& stream, uint16_t& code, std::string& sourceAddress,
                                 bool checkSender) {
    uint16_t sourcePort = 0;
    uint32_t magic = 0;
    code = 0;
    if (ReceiveDatagram(stream, sourceAddress, sourcePort) < 1 || !stream.GetU32(magic) ||
        magic != FRAME_MAGIC || !stream.GetU16(code)) {
        return false;
    }
    if (checkSender && !IsFromDevice(sourceAddress, sourcePort)) {
        // Kept so that a failed login can say who answered instead.
        turnedAwaySender_ = sourceAddress;
        return false;
    }
    return true;
}

void CZelkManager::DropQueuedDatagrams() {
    // Usually nothing waits: the buffer is only made when something does.
    std::optional<CDataStream> buffer;
    while (socket_ && socket_->WaitReadable(0)) {
        CDataStream& scratch = buffer ? *buffer : buffer.emplace(REPLY_CAPACITY);
        scratch.Clear();
        std::string from;
        uint16_t fromPort = 0;
        if (ReceiveDatagram(scratch, from, fromPort) < 1) {
            return;
        }
    }
}

// Where the protocol's waits would sleep (50 ms, or 1 ms in WaitAnyReply)
// and then poll, this blocks on the socket instead until a datagram is
// readable, for at most the rest of the interval. What the appliance and the
// operator can observe stays as it was: every window is still measured from
// its own start tick (the send, or the call) and closes exactly when its time
// has run out, requests go out exactly as often, and one datagram is taken
// per receive. Only the moment a reply is taken changes: at once, instead of
// at the next poll.
void CZelkManager::AwaitDatagram(uint32_t ms) {
    if (Aborted()) {
        return;
    }
    uint32_t slice = std::min(ms, pollSliceMs_);
    uint32_t start = clock_.Tick();
    if (socket_ && socket_->WaitReadable(slice)) {
        return;
    }
    uint32_t waited = TicksSince(clock_, start);
    clock_.Sleep(waited < slice ? slice - waited : 0);
}

uint32_t CZelkManager::TimeLeft(uint32_t start, uint32_t windowMs) {
    if (Aborted()) {
        return 0;
    }
    uint32_t elapsed = TicksSince(clock_, start);
    return elapsed < windowMs ? windowMs - elapsed : 0;
}

bool CZelkManager::Pause(uint32_t ms) {
    uint32_t start = clock_.Tick();
    for (uint32_t left = TimeLeft(start, ms); left > 0; left = TimeLeft(start, ms)) {
        clock_.Sleep(std::min(left, pollSliceMs_));
    }
    return !Aborted();
}

CZelkManager::OperationScope::OperationScope(CZelkManager& link) : link_(link) {
    if (link_.operationDepth_++ == 0) {
        link_.AbortRequested.store(0);
    }
}

CZelkManager::OperationScope::~OperationScope() {
    --link_.operationDepth_;
}

// The reply is taken as soon as it is readable; the time-out counts from the
// call, as a 1 ms poll loop would. The wait comes before each receive: a
// reply is rarely there already when the call starts, and a wait on a socket
// that holds one returns at once.
bool CZelkManager::WaitAnyReply(CDataStream& stream, uint16_t& code, uint32_t timeoutMs) {
    uint32_t start = clock_.Tick();
    for (uint32_t left = TimeLeft(start, timeoutMs); left > 0; left = TimeLeft(start, timeoutMs)) {
        AwaitDatagram(left);
        stream.Clear();
        if (ReceiveReply(stream, code)) {
            return true;
        }
    }
    return false;
}

// Each inner wait starts its own time-out, so a stray reply late in the
// window lets the wait run on for up to another timeoutMs.
bool CZelkManager::WaitForReply(uint16_t expectedCode, uint32_t timeoutMs) {
    OperationScope operation(*this);
    CDataStream stream(REPLY_CAPACITY);
    uint32_t start = clock_.Tick();
    while (TimeLeft(start, timeoutMs) > 0) {
        uint16_t code = 0;
        if (WaitAnyReply(stream, code, timeoutMs) && code == expectedCode) {
            return true;
        }
    }
    return false;
}

bool CZelkManager::PollReplies(
    uint32_t windowMs, const std::function<bool(CDataStream& reply, uint16_t code)>& examine) {
    CDataStream stream(REPLY_CAPACITY);
    for (uint32_t left = TimeLeft(LastSendTick, windowMs); left > 0;
         left = TimeLeft(LastSendTick, windowMs)) {
        AwaitDatagram(left);
        stream.Clear();
        uint16_t code = 0;
        // Every datagram fits the buffer with a byte to spare: one that
        // filled it was cut on its way in and may have lost its end. It is
        // read as cut, like a value that cannot be read completely.
        if (ReceiveReply(stream, code) && !FilledBuffer(stream) && examine(stream, code)) {
            return true;
        }
    }
    return false;
}

bool CZelkManager::SendRequest(uint16_t command) {
    if (!socket_) {
        return false;
    }
    CDataStream stream(FRAME_CAPACITY);
    PutFrameHeader(stream, command, sessionId_);
    if (!loginPassword_.empty()) {
        stream.PutString(PasswordDigest(loginPassword_));
    }
    SendFrame(stream);
    return true;
}

bool CZelkManager::SendHeaderOnly(uint16_t command) {
    CDataStream stream(FRAME_CAPACITY);
    PutFrameHeader(stream, command, sessionId_);
    return SendFrame(stream);
}

bool CZelkManager::SendLogin() {
    sessionId_ = 0;
    return SendRequest(CMD_LOGIN);
}

}  // namespace ostrel
