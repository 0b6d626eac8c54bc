// The device link's reply readers: an appliance that answers every request
// with scripted datagrams (well-formed or not, late, repeated, or from a
// stranger) never crashes the link, and every operation ends within the time
// it is given.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "FuzzCheck.h"
#include "link/Frame.h"
#include "link/ZelkManager.h"
#include "platform/ScriptedPrompter.h"
#include "platform/VirtualClock.h"
#include "platform/VirtualNetwork.h"

using namespace ostrel;

namespace {

constexpr const char* kUtility = "10.0.0.1";
constexpr const char* kDevice = "10.0.0.2";
constexpr const char* kStranger = "10.0.0.3";
// The longest poll slice, by which any wait may overrun its window.
constexpr uint64_t kSlack = 2 * CZelkManager::POLL_INTERVAL_MS;

// One scripted answer to a request.
struct Answer {
    uint8_t flags = 0;
    uint32_t delayMs = 0;
    int copies = 1;
    std::vector<uint8_t> bytes;
};

uint16_t U16At(const std::vector<uint8_t>& bytes, size_t at) {
    return static_cast<uint16_t>(bytes[at] << 8 | bytes[at + 1]);
}

uint32_t U32At(const std::vector<uint8_t>& bytes, size_t at) {
    return uint32_t{U16At(bytes, at)} << 16 | U16At(bytes, at + 2);
}

// The appliance: each request it receives takes the next answer of the
// script, patched as its flags say: bit 0 the frame magic, bit 1 the
// request's session, bit 2 the request's ACK code, bit 3 its NAK code, bit 4
// sent by a stranger instead.
class ScriptedAppliance {
  public:
    ScriptedAppliance(VirtualNetwork& network, std::deque<Answer> script)
        : network_(network),
          device_(network.Open(kDevice, 20010)),
          stranger_(network.Open(kStranger, 20010)),
          script_(std::move(script)) {
        device_->SetReceiveHandler([this](const VirtualDatagram& d) { Answer(d); });
        stranger_->SetReceiveHandler([](const VirtualDatagram&) {});
    }

  private:
    void Answer(const VirtualDatagram& request) {
        if (script_.empty()) {
            return;
        }
        ::Answer answer = std::move(script_.front());
        script_.pop_front();
        std::vector<uint8_t>& bytes = answer.bytes;
        if (bytes.size() >= static_cast<size_t>(FRAME_HEADER_LENGTH) &&
            request.data.size() >= static_cast<size_t>(FRAME_HEADER_LENGTH)) {
            const uint16_t command = U16At(request.data, 4);
            if (answer.flags & 1) {
                PutU32(bytes, 0, FRAME_MAGIC);
            }
            if (answer.flags & 2) {
                PutU32(bytes, 6, U32At(request.data, 6));
            }
            if (answer.flags & 4) {
                PutU16(bytes, 4, static_cast<uint16_t>(ACK_BASE | command));
            } else if (answer.flags & 8) {
                PutU16(bytes, 4, static_cast<uint16_t>(NAK_BASE | command));
            }
        }
        VirtualEndpoint& from = (answer.flags & 16) ? *stranger_ : *device_;
        for (int i = 0; i < answer.copies; ++i) {
            auto send = [&from, bytes, request] {
                from.SendTo(bytes.data(), static_cast<int>(bytes.size()), request.sourceAddress,
                            request.sourcePort);
            };
            network_.Clock().Schedule(answer.delayMs * static_cast<uint32_t>(i + 1), send);
        }
    }

    VirtualNetwork& network_;
    std::unique_ptr<VirtualEndpoint> device_;
    std::unique_ptr<VirtualEndpoint> stranger_;
    std::deque<::Answer> script_;
};

// A link logged in to the scripted appliance, without the login traffic.
void LogIn(CZelkManager& link) {
    link.OpenSocket();
    link.SetTarget(kDevice, "20010", link.LoginPassword());
    link.ResumeSession(0x01020304);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    const uint8_t operation = input.ConsumeIntegral<uint8_t>();
    std::deque<Answer> script;
    while (input.remaining_bytes() > 0 && script.size() < 64) {
        Answer answer;
        answer.flags = input.ConsumeIntegral<uint8_t>();
        answer.delayMs = input.ConsumeIntegralInRange<uint32_t>(0, 255) * 25;
        answer.copies = input.ConsumeIntegralInRange<int>(1, 4);
        answer.bytes = input.ConsumeBytes<uint8_t>(input.ConsumeIntegralInRange<size_t>(0, 1100));
        script.push_back(std::move(answer));
    }

    VirtualClock clock;
    VirtualNetwork network(clock);
    VirtualHost host(network, kUtility);
    ScriptedPrompter prompter;
    ScriptedAppliance appliance(network, std::move(script));
    CZelkManager link(host, clock, prompter);

    const uint64_t start = clock.Now();
    uint64_t limit = 0;  // the longest the operation may take
    const uint8_t block[1024] = {};
    switch (operation % 12) {
        case 0:
            link.Connect(kDevice, "20010", "secret", 2000);
            limit = 2000 + 2000;
            break;
        case 1:
            LogIn(link);
            link.GetConfiguration();
            limit = 2000;
            break;
        case 2:
            LogIn(link);
            link.GetStatus();
            limit = 2000;
            break;
        case 3:
            LogIn(link);
            link.SetConfiguration((operation & 0x80) != 0);
            limit = 3 * 2000;  // then "No response": Cancel
            break;
        case 4:
            LogIn(link);
            link.BootLoader();
            // Answers renew the quiet window, but the whole wait is capped.
            limit = 15000;
            break;
        case 5:
            LogIn(link);
            link.EraseFlash(0x10000, 0x1FFFF);
            limit = 3 * 2 * 60000;  // a reply wait may start just before its window closes
            break;
        case 6:
            LogIn(link);
            link.WriteFlashBlock(0x10000, block, sizeof block);
            limit = 10 * 2 * 5000;
            break;
        case 7:
            LogIn(link);
            link.ValidateFirmware();
            limit = 2 * 15000;
            break;
        case 8:
            LogIn(link);
            link.Restart(true);
            limit = 2 * 5000;
            break;
        case 9:
            LogIn(link);
            link.SetFactoryDefaults(true);
            limit = 2 * 5000;
            break;
        case 10:
            link.Discover("20010", "secret");
            limit = 100 + 2000 + 2000;
            break;
        case 11:
            LogIn(link);
            link.WaitAndReconnect(10000);
            limit = 2000 + 10000 + 2000;
            break;
    }
    FUZZ_CHECK(clock.Now() - start <= limit + kSlack);
    return 0;
}
