// Replies of any size one datagram carries are read whole; a reply that fills
// the receive buffer (one byte more than the largest datagram) is read as cut.
#include <functional>

#include "LinkFixture.h"

namespace ostrel::linktest {
namespace {

// A reply of exactly `bytes` bytes whose long text is followed by a value
// that only a reply read to its end gives, and how the link reads it.
struct ReplyCase {
    const char* name;
    size_t bytes;
    // The reply, built around a text of the given length.
    std::function<Bytes(size_t textLength)> reply;
    // Bytes of the reply other than the long text.
    size_t overhead;
    // The letter the long text repeats.
    char letter;
    // Reads the reply; whether it was taken.
    std::function<bool(CZelkManager&)> read;
    // The long text and the value after it, as the link holds them.
    std::function<std::string(const CZelkManager&)> text;
    std::function<uint32_t(const CZelkManager&)> last;
};

void PrintTo(const ReplyCase& c, std::ostream* out) {
    *out << c.name << ' ' << c.bytes << " bytes";
}

Bytes ConfigReply(size_t length) {
    // 10 + 6 + 4 + length + 6
    return Frame(0x8002, kSession)
        .TagU32(3, 0x0A000005)
        .TagText(13, std::string(length, 'u'))
        .TagU32(1000, 77);
}

Bytes StatusReply(size_t length) {
    // 10 + 4 + length + 6
    return Frame(0x800B, kSession).TagText(32, std::string(length, 'l')).TagU32(1006, 77);
}

Bytes LoginReply(size_t length) {
    // 10 + 4 + 4 + length + 4 + 7
    return Frame(0x8001, 0)
        .U32(kSession)
        .TagText(21, std::string(length, 'm'))
        .TagText(32, "1.0.0.7");
}

std::vector<ReplyCase> Cases() {
    std::vector<ReplyCase> cases;
    for (size_t bytes : {size_t{1024}, size_t{1500}, size_t{65000}, size_t{65507}}) {
        cases.push_back({"Configuration", bytes, ConfigReply, 26, 'u',
                         [](CZelkManager& l) { return l.GetConfiguration(); },
                         [](const CZelkManager& l) { return l.DeviceConfig.TargetDNSName; },
                         [](const CZelkManager& l) { return l.DeviceConfig.RunTime; }});
        cases.push_back({"Status", bytes, StatusReply, 20, 'l',
                         [](CZelkManager& l) { return l.GetStatus(); },
                         [](const CZelkManager& l) { return l.DeviceStatus.StatusLoaderVersion; },
                         [](const CZelkManager& l) {
                             return static_cast<uint32_t>(l.DeviceStatus.UploadLineSpeed);
                         }});
        cases.push_back(
            {"Login", bytes, LoginReply, 29, 'm',
             [](CZelkManager& l) { return l.Connect(kDeviceAddress, "20010", "", 2000); },
             [](const CZelkManager& l) { return l.ModelName; },
             [](const CZelkManager& l) { return l.LoaderVersion == "1.0.0.7" ? 77u : 0u; }});
    }
    return cases;
}

class ReplySizeTest : public LinkTest, public ::testing::WithParamInterface<ReplyCase> {
  protected:
    ScriptedPeer device{network, kDeviceAddress};
};

TEST_P(ReplySizeTest, IsReadWholeToItsEnd) {
    const ReplyCase& c = GetParam();
    const size_t length = c.bytes - c.overhead;
    const Bytes reply = c.reply(length);
    ASSERT_EQ(reply.size(), c.bytes);
    LogIn();
    device.AlwaysAnswer(reply);
    EXPECT_TRUE(c.read(link));
    EXPECT_EQ(c.text(link), std::string(length, c.letter));
    EXPECT_EQ(c.last(link), 77u);
    EXPECT_TRUE(link.IsConnected());
}

INSTANTIATE_TEST_SUITE_P(Replies, ReplySizeTest, ::testing::ValuesIn(Cases()),
                         [](const auto& info) {
                             return std::string(info.param.name) +
                                    std::to_string(info.param.bytes) + "Bytes";
                         });

TEST(ReplyCapacityTest, IsOneByteMoreThanTheLargestUdpPayload) {
    EXPECT_EQ(MAX_DATAGRAM_PAYLOAD, 65535 - 20 - 8);
    EXPECT_EQ(REPLY_CAPACITY, 65508);
}

}  // namespace
}  // namespace ostrel::linktest
