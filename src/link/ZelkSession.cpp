// Logging in to an appliance, and the restart and factory-defaults commands.
#include "link/DeviceText.h"
#include "link/Frame.h"
#include "link/ZelkManager.h"
#include "platform/DottedDecimal.h"

namespace ostrel {

namespace {

constexpr const char* INVALID_PASSWORD = "Invalid password";
constexpr const char* CONNECT_FAILED = "Failed To Connect To Ostrel device";
constexpr const char* NO_DEVICE_FORMAT =
    "No Ostrel device was found at %s\n\nThis may be because the IP address has changed or is not "
    "accessible on your network\nOr because the device is trying to aquire an address via "
    "DHCP.\nPlease wait for the green LED (link ready) before retrying\n";

// An address the operator typed is used as it stands when it starts with four
// dotted numbers, the first not 0; anything else (empty, a host name, 0.x)
// makes the login a broadcast.
bool IsSpecificAddress(const std::string& address) {
    int32_t numbers[4] = {0, 0, 0, 0};
    return ScanDottedNumbers(address, numbers) == 4 && numbers[0] != 0;
}

// A target that a changing operation may log in to: a specific address
// (read as IsSpecificAddress reads it) that is neither multicast nor the
// limited broadcast.
bool IsOneHost(const std::string& address) {
    int32_t numbers[4] = {0, 0, 0, 0};
    return ScanDottedNumbers(address, numbers) == 4 && numbers[0] > 0 && numbers[0] < 224;
}

std::string NotOneApplianceMessage(const std::string& address) {
    return "'" + address +
           "' does not name one appliance: a command that changes an appliance needs the "
           "appliance's own IPv4 address. Nothing has been sent.";
}

std::string NoDeviceMessage(const std::string& address) {
    const std::string format = NO_DEVICE_FORMAT;
    size_t at = format.find("%s");
    return format.substr(0, at) + address + format.substr(at + 2);
}

}  // namespace

// Sends a login every AnswerWait() ms (2000 unless set) until `timeoutMs`
// have passed. A login to a
// unicast address takes answers only from that address and the management
// port; a broadcast login takes the first ACK from whoever sends it (it has
// no other way to learn the appliance's address). A refusal is reported and
// the login goes on, so a wrong password fails only at the time-out.
//
// The password is used as given: one the operator typed arrives in its device
// form (DevicePasswordText, applied where it was taken from the operator),
// one from a configuration file as the file has it.
//
// The loop never runs without a socket: one that cannot be opened (or
// reopened, should something have closed it meanwhile) ends the connect at
// once. A stop request ends it within one poll slice, silently.
//
// Under AnswerRule::DeviceAddressOnly a target that is not one host is
// refused before anything is sent, and a login that only others answered
// fails naming who answered instead. When no login could be sent at all,
// LoginSendFailure says why.
bool CZelkManager::Connect(const std::string& address, const std::string& port,
                           const std::string& password, uint32_t timeoutMs) {
    OperationScope operation(*this);
    LastError.clear();
    turnedAwaySender_.clear();
    loginSendFailure_.clear();
    lastLoginEnd_ = LoginEnd::NoAnswer;
    if (GetAnswerRule() == AnswerRule::DeviceAddressOnly && !IsOneHost(address)) {
        CloseSocket();
        lastLoginEnd_ = LoginEnd::NotOneAppliance;
        LastError = NotOneApplianceMessage(address);
        if (quietMode_ == 0) {
            prompter_.Tell(LastError);
        }
        return false;
    }
    if (!OpenSocket()) {
        lastLoginEnd_ = LoginEnd::NoSocket;
        LastError = CONNECT_FAILED;
        return false;
    }

    bool substituted = !IsSpecificAddress(address);
    deviceAddress_ = substituted ? "255.255.255.255" : address;
    managementPort_ = port;
    loginPassword_ = password;
    ModelName.clear();
    FirmwareVersion.clear();
    RunningImage.clear();
    bool replySeen = false;
    bool anySent = false;

    uint32_t start = clock_.Tick();
    while (TimeLeft(start, timeoutMs) > 0) {
        if ((!socket_ && !OpenSocket()) || !SendLogin()) {
            lastLoginEnd_ = LoginEnd::NoSocket;
            LastError = CONNECT_FAILED;
            return false;
        }
        anySent = anySent || lastSendFailure_.empty();
        for (uint32_t left = TimeLeft(LastSendTick, answerWaitMs_); left > 0;
             left = TimeLeft(LastSendTick, answerWaitMs_)) {
            CDataStream stream(REPLY_CAPACITY);
            AwaitDatagram(left);
            std::string from;
            uint16_t code = 0;
            if (!ReceiveAnswer(stream, code, from, true)) {
                continue;
            }
            if (code == AckCode(CMD_LOGIN)) {
                uint32_t session = 0;
                if (!stream.GetU32(session)) {
                    continue;
                }
                sessionId_ = session;
                deviceAddress_ = from;
                for (uint16_t tag = 0; stream.GetU16(tag); tag = 0) {
                    std::string* field = tag == 2    ? &FirmwareVersion
                                         : tag == 21 ? &ModelName
                                         : tag == 22 ? &RunningImage
                                         : tag == 32 ? &LoaderVersion
                                                     : nullptr;
                    // Other tags are bare 2-byte items.
                    std::string bytes;
                    if (field != nullptr) {
                        if (!stream.GetString(bytes)) {
                            break;
                        }
                        *field = DecodeDeviceText(bytes);
                    }
                }
                lastLoginEnd_ = LoginEnd::Accepted;
                return true;
            }
            if (code == NakCode(CMD_LOGIN)) {
                LastError = INVALID_PASSWORD;
                if (quietMode_ == 0) {
                    prompter_.Tell(INVALID_PASSWORD);
                }
                replySeen = true;
            }
        }
    }

    CloseSocket();
    lastLoginEnd_ = Aborted()   ? LoginEnd::Stopped
                    : replySeen ? LoginEnd::PasswordRefused
                                : LoginEnd::NoAnswer;
    if (!substituted && !replySeen && !Aborted()) {
        if (quietMode_ == 0) {
            prompter_.ShowMessage(NoDeviceMessage(deviceAddress_), CONNECT_FAILED,
                                  MessageButtons::Ok, MessageIcon::None);
        }
        LastError = CONNECT_FAILED;
        if (!anySent) {
            loginSendFailure_ = lastSendFailure_;
        } else if (GetAnswerRule() == AnswerRule::DeviceAddressOnly && !turnedAwaySender_.empty()) {
            LastError = "No answer from " + deviceAddress_ + " (" + turnedAwaySender_ +
                        " answered instead)";
        }
    }
    return false;
}

void CZelkManager::SetTarget(const std::string& address, const std::string& port,
                             const std::string& password) {
    deviceAddress_ = address;
    managementPort_ = port;
    loginPassword_ = DevicePasswordText(password);
}

bool CZelkManager::Reconnect(uint32_t timeoutMs) {
    // Copies: Connect assigns the members it is given.
    std::string address = deviceAddress_;
    std::string port = managementPort_;
    std::string password = loginPassword_;
    return Connect(address, port, password, timeoutMs);
}

// Gives a restarting appliance a moment before the first login attempt, then
// sends logins every 2000 ms until `timeoutMs` have passed.
bool CZelkManager::WaitAndReconnect(uint32_t timeoutMs) {
    OperationScope operation(*this);
    WaitCursorScope cursor(prompter_);
    if (!Pause(RECONNECT_PAUSE_MS)) {
        return false;
    }
    return Reconnect(timeoutMs);
}

bool CZelkManager::Restart(bool wait) {
    OperationScope operation(*this);
    SendHeaderOnly(CMD_RESTART);
    return wait ? WaitForReply(AckCode(CMD_RESTART), RESET_REPLY_MS) : true;
}

// Each send but the last waits its share of the window; the last waits for
// what is left of it.
bool CZelkManager::RestartResending(int sends) {
    OperationScope operation(*this);
    const uint32_t count = sends < 1 ? 1 : static_cast<uint32_t>(sends);
    const uint32_t start = clock_.Tick();
    for (uint32_t send = 1; send <= count && !Aborted(); ++send) {
        SendHeaderOnly(CMD_RESTART);
        const uint32_t wait = TimeLeft(start, RESET_REPLY_MS / count * send);
        const uint32_t last = TimeLeft(start, RESET_REPLY_MS);
        if (WaitForReply(AckCode(CMD_RESTART), send == count ? last : wait)) {
            return true;
        }
    }
    return false;
}

bool CZelkManager::SetFactoryDefaults(bool wait) {
    OperationScope operation(*this);
    SendHeaderOnly(CMD_FACTORY_DEFAULTS);
    return wait ? WaitForReply(AckCode(CMD_FACTORY_DEFAULTS), RESET_REPLY_MS) : true;
}

}  // namespace ostrel
