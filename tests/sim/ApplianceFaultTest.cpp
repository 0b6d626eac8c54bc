// Injected faults, per command.
#include <gtest/gtest.h>

#include "SimTestSupport.h"

namespace ostrel::sim::test {
namespace {

// Every test starts already logged in, and the session it got is kept for building requests and
// expected replies.
class FaultTest : public SimTest {
  protected:
    void SetUp() override { session = Login(); }
    // An acknowledgement carries 0x80 followed by the command byte, then the session as a
    // big-endian 32-bit value. A refusal carries 0x90 in that byte instead.
    Bytes Ack(uint16_t command) const {
        return Cat({Hex("5AA97BDE"), {0x80, static_cast<uint8_t>(command)}, Be32(session)});
    }
    // Collects every datagram that arrives within waitMs, in order. An empty result means no
    // answer at all, which is what a lost request or lost reply looks like.
    std::vector<Bytes> Replies(const Bytes& request, uint32_t waitMs = 1) {
        client.Send(request);
        std::vector<Bytes> frames;
        for (auto& datagram : client.Receive(waitMs)) {
            frames.push_back(std::move(datagram.data));
        }
        return frames;
    }
    uint32_t session = 0;
};

// The counters act in sequence: the ignored first request does not use up a refusal, so the first
// request gets silence, the next two get refusals, and the fourth is carried out. The record stays
// unchanged until then, so a refused request changes nothing.
TEST_F(FaultTest, TheFirstRequestsCanBeIgnoredOrRefused) {
    CommandFaults faults;
    faults.ignoreFirst = 1;
    faults.nakFirst = 2;
    appliance.SetFaults(CMD_SET_CONFIG, faults);
    const Bytes request = Request(3, session, Hex("0009 0003 4E6577"));
    const Bytes nak = Cat({Hex("5AA97BDE 9003"), Be32(session)});
    EXPECT_TRUE(Replies(request).empty());
    EXPECT_EQ(Replies(request), std::vector<Bytes>{nak});
    EXPECT_EQ(Replies(request), std::vector<Bytes>{nak});
    EXPECT_EQ(appliance.Record().UniqueName, "U1");
    EXPECT_EQ(Replies(request), std::vector<Bytes>{Ack(3)});
    EXPECT_EQ(appliance.Record().UniqueName, "New");
    // Other commands are not affected.
    EXPECT_EQ(CodeOf(client.Exchange(Request(2, session))), 0x8002);
}

// A refused login echoes session 0 from the request instead of handing out a session id.
TEST_F(FaultTest, ARefusedLoginRevealsNoSession) {
    CommandFaults faults;
    faults.nakFirst = 1;
    appliance.SetFaults(CMD_LOGIN, faults);
    EXPECT_EQ(client.Exchange(Hex("5AA97BDE 0001 00000000")), Hex("5AA97BDE 9001 00000000"));
}

// The command takes effect at once and only its reply waits: nothing arrives within 299 ms, the
// appliance is already in its loader, and the acknowledgement comes in the next millisecond.
TEST_F(FaultTest, RepliesCanBeDelayed) {
    CommandFaults faults;
    faults.replyDelayMs = 300;
    appliance.SetFaults(CMD_BOOT_LOADER, faults);
    client.Send(Request(6, session));
    EXPECT_TRUE(client.Receive(299).empty());
    EXPECT_TRUE(appliance.InFlashLoader());
    auto replies = client.Receive(1);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(CodeOf(replies[0].data), 0x8006);
}

// Two extra copies of the reply give three identical acknowledgements, but the appliance counts
// the restart only once.
TEST_F(FaultTest, RepliesCanBeDuplicated) {
    CommandFaults faults;
    faults.duplicateReplies = 2;
    appliance.SetFaults(CMD_RESTART, faults);
    EXPECT_EQ(Replies(Request(4, session)), (std::vector<Bytes>{Ack(4), Ack(4), Ack(4)}));
    EXPECT_EQ(appliance.RequestCount(CMD_RESTART), 1);
}

// The first reply comes within 19 ms, and the copy only in the millisecond after that.
TEST_F(FaultTest, ALateCopyOfTheReplyLeavesAfterTheReply) {
    CommandFaults faults;
    faults.duplicateReplies = 1;
    faults.duplicateDelayMs = 20;
    appliance.SetFaults(CMD_GET_STATUS, faults);
    client.Send(Request(11, session));
    EXPECT_EQ(client.Receive(19).size(), 1u);
    EXPECT_EQ(client.Receive(1).size(), 1u);
}

// A request that arrives twice is carried out twice (two replies); a reply
// sent twice arrives twice. Over 400 requests, about a quarter of each.
TEST_F(FaultTest, RequestsAndRepliesAreDuplicatedByChance) {
    struct Case {
        double requests;
        double replies;
        bool carriedOutTwice;
    };
    // With request duplication, each extra copy is carried out and answered, so the count of
    // executions equals the count of replies. With reply duplication, exactly 400 are carried out.
    // In both cases about 100 extra replies are expected, and the bounds allow 60 to 140.
    for (const Case& c : {Case{0.25, 0.0, true}, Case{0.0, 0.25, false}}) {
        CommandFaults faults;
        faults.requestDuplication = c.requests;
        faults.replyDuplication = c.replies;
        appliance.SetFaults(CMD_GET_STATUS, faults);
        const int before = appliance.RequestCount(CMD_GET_STATUS);
        int replies = 0;
        for (int i = 0; i < 400; ++i) {
            replies += static_cast<int>(Replies(Request(11, session)).size());
        }
        const int carriedOut = appliance.RequestCount(CMD_GET_STATUS) - before;
        EXPECT_EQ(carriedOut, c.carriedOutTwice ? replies : 400);
        EXPECT_GT(replies, 400 + 60);
        EXPECT_LT(replies, 400 + 140);
    }
}

// The strays come in a fixed order before the real acknowledgement: one with a different first
// four bytes, one for session + 1, and one cut 3 bytes short so that only the top byte of the
// session remains. A client has to skip all three.
TEST_F(FaultTest, StrayDatagramsComeBeforeTheReply) {
    CommandFaults faults;
    faults.strayOtherMagic = true;
    faults.strayOtherSession = true;
    faults.strayTruncated = true;
    faults.truncateBytes = 3;
    appliance.SetFaults(CMD_VALIDATE, faults);
    EXPECT_EQ(Replies(Request(9, session)),
              (std::vector<Bytes>{Cat({Hex("A5A97BDE 8009"), Be32(session)}),
                                  Cat({Hex("5AA97BDE 8009"), Be32(session + 1)}),
                                  Cat({Hex("5AA97BDE 8009"), {uint8_t(session >> 24)}}), Ack(9)}));
}

TEST_F(FaultTest, TheFirstRepliesCanBeCutShort) {
    CommandFaults faults;
    faults.truncateFirst = 1;
    faults.truncateBytes = 2;
    appliance.SetFaults(CMD_GET_STATUS, faults);
    // The full status reply is the acknowledgement followed by the firmware and loader version
    // texts and seven tagged 32-bit values. The first reply drops its last two bytes, and the
    // second is whole.
    Bytes whole = Cat({Ack(11), Hex("0002 0008"), Ascii("5.2.0.17"), Hex("0020 0007"),
                       Ascii("1.0.0.9"), Hex("03E8 00000000 03E9 00000007 03EA FFFFFFFF"),
                       Hex("03EB 000F4240 03EC 000007D0 03ED 0007A120 03EE 000003E8")});
    EXPECT_EQ(client.Exchange(Request(11, session)), Bytes(whole.begin(), whole.end() - 2));
    EXPECT_EQ(client.Exchange(Request(11, session)), whole);
}

TEST_F(FaultTest, UnknownTagsCanSurroundTheRecord) {
    CommandFaults faults;
    faults.payloadBefore = Hex("0007 0003");
    faults.payloadAfter = Hex("0025 0000 03EF 00000001");
    // The extra bytes go right after the session and at the very end, and they include a tag with
    // length 0, so a reader has to skip tags it does not know, including empty ones.
    appliance.SetFaults(CMD_LOGIN, faults);
    Bytes reply = client.Exchange(Hex("5AA97BDE 0001 00000000"));
    EXPECT_EQ(reply, Cat({Hex("5AA97BDE 8001"), Be32(SessionOf(reply)), Hex("0007 0003"),
                          Hex("0002 0008"), Ascii("5.2.0.17"), Hex("0015 000B"),
                          Ascii("OstrelCT1 X"), Hex("0016 0008"), Ascii("Tavrolin"),
                          Hex("0020 0007"), Ascii("1.0.0.9"), Hex("0025 0000 03EF 00000001")}));
}

TEST_F(FaultTest, ALostReplyStillCarriesOutTheRequest) {
    CommandFaults faults;
    // The change is made even though no reply ever leaves.
    faults.replyLoss = 1.0;
    appliance.SetFaults(CMD_SET_CONFIG, faults);
    EXPECT_TRUE(Replies(Request(3, session, Hex("0009 0003 4E6577"))).empty());
    EXPECT_EQ(appliance.Record().UniqueName, "New");
}

TEST_F(FaultTest, ALostRequestIsNotCarriedOut) {
    CommandFaults faults;
    faults.requestLoss = 1.0;
    // Loss is the default for every command, but empty per-command faults exempt CMD_GET_CONFIG.
    // ClearFaults removes the default as well, after which the same change succeeds.
    appliance.SetDefaultFaults(faults);
    appliance.SetFaults(CMD_GET_CONFIG, {});
    EXPECT_TRUE(Replies(Request(3, session, Hex("0009 0003 4E6577"))).empty());
    EXPECT_EQ(appliance.Record().UniqueName, "U1");
    EXPECT_EQ(CodeOf(client.Exchange(Request(2, session))), 0x8002);
    appliance.ClearFaults();
    EXPECT_EQ(CodeOf(client.Exchange(Request(3, session, Hex("0009 0003 4E6577")))), 0x8003);
}

TEST_F(FaultTest, TheWireLogRecordsBothDirectionsWithVirtualTimes) {
    appliance.ClearWireLog();
    // The clock is virtual: sleeping 250 ms advances it, and the received entry carries the time
    // at which the request was sent.
    clock.Sleep(250);
    uint64_t sentAt = clock.Now();
    const Bytes request = Request(2, session);
    Bytes reply = client.Exchange(request);
    auto log = appliance.WireLog();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].direction, WireDirection::Received);
    EXPECT_EQ(log[0].timeMs, sentAt);
    EXPECT_EQ(log[0].peerAddress, "192.168.1.100");
    EXPECT_EQ(log[0].peerPort, client.Port());
    EXPECT_EQ(log[0].data, request);
    EXPECT_EQ(log[1].direction, WireDirection::Sent);
    EXPECT_EQ(log[1].data, reply);
}

}  // namespace
}  // namespace ostrel::sim::test
