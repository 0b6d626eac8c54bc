// Discovery by one login probe per broadcast address, keeping the identity of
// every appliance that answers.
#include "link/BroadcastDiscovery.h"

#include <algorithm>
#include <functional>
#include <memory>

#include "link/DataStream.h"
#include "link/DeviceText.h"
#include "link/Frame.h"
#include "link/Sha.h"
#include "platform/SocketException.h"

namespace ostrel {

namespace {

// Takes every datagram waiting; adds each new appliance that answered,
// refusals included (they tell where protected appliances are).
void TakeAnswers(DatagramTransport& socket, DiscoveryResult& result) {
    // Drains until a receive returns zero or less, which the non-blocking socket gives once
    // nothing waits. Each datagram gets a fresh stream so one reply never runs into the next.
    for (;;) {
        CDataStream stream(REPLY_CAPACITY);
        std::string from;
        uint16_t fromPort = 0;
        DatagramArrival arrival;
        int count = socket.ReceiveFromVia(stream.WritePointer(), stream.FreeSpace(), from,
                                          fromPort, arrival);
        if (count <= 0) {
            return;
        }
        stream.Commit(count);
        FrameHeader header;
        // Traffic that is not a frame is skipped, not ended on, so the drain goes on to later
        // datagrams.
        if (!GetFrameHeader(stream, header) || header.magic != FRAME_MAGIC) {
            continue;
        }
        DiscoveredDevice device;
        device.Address = from;
        device.Interface = arrival.InterfaceName;
        if (header.code == NakCode(CMD_LOGIN)) {
            device.Refused = true;
        } else if (header.code == AckCode(CMD_LOGIN)) {
            ReadLoginIdentity(stream, device);
        } else {
            continue;
        }
        // The address is the key, so repeated answers are listed once under the first. An
        // acceptance replaces an earlier refusal, which is how the password round turns refused
        // entries into identified ones.
        auto known = std::find_if(result.Devices.begin(), result.Devices.end(),
                                  [&](const DiscoveredDevice& d) { return d.Address == from; });
        if (known == result.Devices.end()) {
            result.Devices.push_back(device);
        } else if (known->Refused && !device.Refused) {
            *known = device;
        }
    }
}

}  // namespace

void ReadLoginIdentity(CDataStream& stream, DiscoveredDevice& device) {
    // The tag is reset before every read because GetU16 shifts into the existing value. A tag
    // other than the four text tags is taken as a bare item, and the next u16 is read. The loop
    // ends when fewer than two bytes remain.
    for (uint16_t tag = 0; stream.GetU16(tag); tag = 0) {
        std::string* field = tag == 2    ? &device.FirmwareVersion
                             : tag == 21 ? &device.ModelName
                             : tag == 22 ? &device.RunningImage
                             : tag == 32 ? &device.LoaderVersion
                                         : nullptr;
        std::string bytes;
        if (field != nullptr) {
            if (!stream.GetString(bytes)) {
                return;
            }
            *field = DecodeDeviceText(bytes);
        }
    }
}

DiscoveryResult DiscoverByBroadcast(TransportFactory& transports, Clock& clock,
                                    const std::vector<std::string>& targets, uint16_t port,
                                    const std::string& password, uint32_t listenMs) {
    DiscoveryResult result;
    std::unique_ptr<DatagramTransport> socket;
    try {
        // A socket that cannot be made or set non-blocking gives no devices, Sent 0 and the reason
        // in Errors, so NothingSent() is true.
        socket = transports.CreateDatagramSocket();
        socket->SetNonBlocking(1);
    } catch (const SocketException& e) {
        result.Errors.push_back(e.what());
        return result;
    }
    // The broadcast probe carries no password: a digest on the broadcast
    // would hand a working credential to every host on the network.
    // Protected appliances refuse it, and are then asked with the password
    // one by one, at their own addresses.
    CDataStream probe(FRAME_CAPACITY);
    // Header only, session id 0; the same probe goes to every target.
    PutFrameHeader(probe, CMD_LOGIN, 0);
    uint32_t lastSend = clock.Tick();
    for (const auto& target : targets) {
        std::string failure;
        try {
            // A send fails either by throwing or by a failure text reported without throwing. Both
            // go into Errors prefixed by the target; only a send with neither counts in Sent.
            socket->SendTo(probe.Data(), probe.Length(), target, port);
            failure = socket->LastSendFailure();
        } catch (const SocketException& e) {
            failure = e.what();
        }
        if (failure.empty()) {
            ++result.Sent;
        } else {
            result.Errors.push_back(target + ": " + failure);
        }
        // The window is measured from the last probe. Draining between sends keeps answers to
        // early targets while later probes go out.
        lastSend = clock.Tick();
        TakeAnswers(*socket, result);
    }
    auto listen = [&](const std::function<bool()>& done) {
        // Each pass waits at most 50 ms, so done() is checked at least that often; with listenMs
        // 500 and 480 passed, the last wait is 20 ms.
        for (uint32_t passed = TicksSince(clock, lastSend); passed < listenMs && !done();
             passed = TicksSince(clock, lastSend)) {
            socket->WaitReadable(std::min<uint32_t>(listenMs - passed, 50));
            clock.Sleep(0);
            TakeAnswers(*socket, result);
        }
    };
    listen([] { return false; });
    auto anyRefused = [&result] {
        return std::any_of(result.Devices.begin(), result.Devices.end(),
                           [](const DiscoveredDevice& d) { return d.Refused; });
    };
    if (!password.empty() && anyRefused()) {
        CDataStream login(FRAME_CAPACITY);
        PutFrameHeader(login, CMD_LOGIN, 0);
        login.PutString(PasswordDigest(password));
        for (const auto& device : result.Devices) {
            if (!device.Refused) {
                continue;
            }
            try {
                socket->SendTo(login.Data(), login.Length(), device.Address, port);
            } catch (const SocketException& e) {
                result.Errors.push_back(device.Address + ": " + e.what());
            }
        }
        // The window restarts from the last digest login and ends early once no entry is still
        // refused.
        lastSend = clock.Tick();
        listen([&anyRefused] { return !anyRefused(); });
        // An appliance that refuses the password is listed only when no
        // password was given.
        result.Devices.erase(std::remove_if(result.Devices.begin(), result.Devices.end(),
                                            [](const DiscoveredDevice& d) { return d.Refused; }),
                             result.Devices.end());
    }
    socket->Close();
    return result;
}

}  // namespace ostrel
