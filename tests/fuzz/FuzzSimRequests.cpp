// The simulator's request handling: any datagrams, with or without a valid
// header and session, are answered or ignored, never crash it, and no answer
// is larger than one datagram of the protocol.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "FuzzCheck.h"
#include "link/Frame.h"
#include "platform/VirtualClock.h"
#include "sim/Appliance.h"
#include "sim/ApplianceSettings.h"

using namespace ostrel;
using namespace ostrel::sim;

namespace {

// The appliance's world: virtual time, and every datagram it sends kept.
class Environment : public ApplianceEnvironment {
  public:
    explicit Environment(VirtualClock& clock) : clock_(clock) {}
    uint64_t NowMs() override { return clock_.Now(); }
    TimerId Schedule(uint32_t delayMs, std::function<void()> action) override {
        return clock_.Schedule(delayMs, std::move(action));
    }
    void Cancel(TimerId id) override { clock_.Cancel(id); }
    void Send(const std::vector<uint8_t>& datagram, const std::string&, uint16_t) override {
        FUZZ_CHECK(datagram.size() <= static_cast<size_t>(MAX_SENT));
        FUZZ_CHECK(datagram.size() >= static_cast<size_t>(FRAME_HEADER_LENGTH));
    }
    std::string Address() const override { return address_; }
    bool MoveTo(const std::string& address) override {
        address_ = address;
        return true;
    }

    // Replies may fill one datagram; requests are held to FRAME_CAPACITY.
    static constexpr int MAX_SENT = MAX_DATAGRAM_PAYLOAD;

  private:
    VirtualClock& clock_;
    std::string address_ = "10.0.0.2";
};

const uint16_t kCommands[] = {CMD_LOGIN,       CMD_GET_CONFIG,        CMD_SET_CONFIG,
                              CMD_RESTART,     CMD_FACTORY_DEFAULTS,  CMD_BOOT_LOADER,
                              CMD_ERASE_FLASH, CMD_WRITE_BLOCK,       CMD_VALIDATE,
                              CMD_GET_STATUS,  CMD_RECOVERY_BROADCAST};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    VirtualClock clock;
    Environment environment(clock);
    ApplianceSettings settings = StandardSettings("10.0.0.2");
    settings.restartMs = input.ConsumeIntegralInRange<uint32_t>(0, 3000);
    settings.startInLoader = input.ConsumeBool();
    Appliance appliance(environment, settings);

    while (input.remaining_bytes() > 0) {
        const uint8_t flags = input.ConsumeIntegral<uint8_t>();
        const uint32_t pause = input.ConsumeIntegralInRange<uint32_t>(0, 2000);
        std::vector<uint8_t> datagram =
            input.ConsumeBytes<uint8_t>(input.ConsumeIntegralInRange<size_t>(0, 1100));
        if ((flags & 1) && datagram.size() >= static_cast<size_t>(FRAME_HEADER_LENGTH)) {
            // A well-formed header: the magic, a known command, the session.
            PutU32(datagram, 0, FRAME_MAGIC);
            PutU16(datagram, 4, kCommands[(flags >> 1) % std::size(kCommands)]);
            PutU32(datagram, 6, appliance.SessionId());
        }
        appliance.Receive(datagram.data(), datagram.size(),
                          (flags & 0x80) ? "10.0.0.9" : "10.0.0.1", (flags & 0x40) ? 20010 : 49152);
        clock.Sleep(pause);
    }
    clock.Sleep(100000);  // restarts come back, delayed replies go out
    return 0;
}
