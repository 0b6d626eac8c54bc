// The flash loader and the flash commands, from a plain client.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

#include "SimTestSupport.h"

namespace ostrel::sim::test {
namespace {

// Each byte is seed + i*7, wrapped to 8 bits, so seeds 1 and 2 give pages that differ in every
// byte.
Bytes Page(uint8_t seed) {
    Bytes page(1024);
    for (size_t i = 0; i < page.size(); ++i) {
        page[i] = static_cast<uint8_t>(seed + i * 7);
    }
    return page;
}

class FlashTest : public SimTest {
  protected:
    // Logs in and starts the flash loader; returns the loader's session.
    uint32_t BootLoader() {
        uint32_t session = Login();
        // The loader hands out a new session, and every flash command after this must use it.
        Bytes reply = client.Exchange(Request(6, session));
        EXPECT_EQ(CodeOf(reply), 0x8006);
        return SessionOf(reply);
    }
    // The first and last addresses are inclusive and go as two big-endian words.
    Bytes Erase(uint32_t session, uint32_t first, uint32_t last) {
        return client.Exchange(Request(7, session, Cat({Be32(first), Be32(last)})));
    }
    // The length field is taken from data.size(), so this helper always sends a matching length;
    // the mismatched cases are built by hand further down.
    Bytes Write(uint32_t session, uint32_t address, const Bytes& data) {
        return client.Exchange(Request(
            8, session, Cat({Be32(address), Be32(static_cast<uint32_t>(data.size())), data})));
    }
};

TEST_F(FlashTest, BootingTheLoaderHandsOutANewSessionFromTheFlashLoader) {
    uint32_t session = Login();
    Bytes reply = client.Exchange(Request(6, session));
    uint32_t loader = SessionOf(reply);
    EXPECT_EQ(reply, Cat({Hex("5AA97BDE 8006"), Be32(loader)}));
    EXPECT_NE(loader, session);
    EXPECT_NE(loader, 0u);
    EXPECT_EQ(appliance.RunningImage(), "FlashLoader");
    // Once the loader runs, the old session gets no answer at all, while the new one works.
    EXPECT_TRUE(client.Exchange(Request(2, session)).empty());
    EXPECT_EQ(CodeOf(client.Exchange(Request(2, loader))), 0x8002);
}

TEST_F(FlashTest, TheBootRequestCarriesThePasswordDigestWhenThereIsOne) {
    appliance.SetPasswordDigest(ABC_DIGEST);
    uint32_t session =
        SessionOf(client.Exchange(Cat({Hex("5AA97BDE 0001 00000000 0028"), Ascii(ABC_DIGEST)})));
    // When the appliance has a password digest, a boot request without tag 0x0028 and the digest
    // is refused and the application keeps running.
    EXPECT_EQ(client.Exchange(Request(6, session)), Cat({Hex("5AA97BDE 9006"), Be32(session)}));
    EXPECT_FALSE(appliance.InFlashLoader());
    Bytes reply = client.Exchange(Request(6, session, Cat({Hex("0028"), Ascii(ABC_DIGEST)})));
    EXPECT_EQ(CodeOf(reply), 0x8006);
    EXPECT_TRUE(appliance.InFlashLoader());
}

TEST_F(FlashTest, EraseWriteAndValidateAreAcknowledgedByteForByte) {
    uint32_t session = BootLoader();
    EXPECT_EQ(client.Exchange(Request(7, session, Hex("00010000 0001FFFF"))),
              Cat({Hex("5AA97BDE 8007"), Be32(session)}));

    Bytes request = Request(8, session, Cat({Hex("00010000 00000400"), Page(3)}));
    // 1042 = 4 leading bytes + 2 code bytes + 4 session bytes + 4 address bytes + 4 length bytes +
    // 1024 data bytes.
    ASSERT_EQ(request.size(), 1042u);
    EXPECT_EQ(client.Exchange(request), Cat({Hex("5AA97BDE 8008"), Be32(session)}));
    EXPECT_EQ(appliance.Flash().Read(0x10000, 1024), Page(3));

    EXPECT_EQ(client.Exchange(Request(9, session)), Cat({Hex("5AA97BDE 8009"), Be32(session)}));
    EXPECT_TRUE(appliance.ApplicationValid());
}

TEST_F(FlashTest, BadEraseAndWriteRequestsAreRefused) {
    uint32_t session = BootLoader();
    const Bytes nakErase = Cat({Hex("5AA97BDE 9007"), Be32(session)});
    const Bytes nakWrite = Cat({Hex("5AA97BDE 9008"), Be32(session)});
    // The refusals are: an erase whose first address is above its last, an erase with no last
    // address, a write that declares 0x400 bytes but carries 2, a write with no length, and a
    // 4-byte write at 0xFFFFFFFE that would run past the end of the 32-bit address space. The
    // flash stays blank throughout.
    EXPECT_EQ(client.Exchange(Request(7, session, Hex("00020000 0001FFFF"))), nakErase);
    EXPECT_EQ(client.Exchange(Request(7, session, Hex("00020000"))), nakErase);
    EXPECT_EQ(client.Exchange(Request(8, session, Hex("00010000 00000400 0102"))), nakWrite);
    EXPECT_EQ(client.Exchange(Request(8, session, Hex("00010000"))), nakWrite);
    EXPECT_EQ(client.Exchange(Request(8, session, Hex("FFFFFFFE 00000004 01020304"))), nakWrite);
    EXPECT_TRUE(appliance.Flash().Blank());
}

TEST_F(FlashTest, AWriteOverUnerasedFlashIsRefusedAndLeavesItAsItWas) {
    uint32_t session = BootLoader();
    // Blank flash needs no erase before a first write.
    EXPECT_EQ(CodeOf(Write(session, 0x10000, Page(1))), 0x8008);
    // The same bytes again (a resend) are fine; other bytes are not.
    EXPECT_EQ(CodeOf(Write(session, 0x10000, Page(1))), 0x8008);
    EXPECT_EQ(CodeOf(Write(session, 0x10000, Page(2))), 0x9008);
    EXPECT_EQ(appliance.Flash().Read(0x10000, 1024), Page(1));
    EXPECT_EQ(CodeOf(Erase(session, 0x10000, 0x103FF)), 0x8007);
    EXPECT_EQ(CodeOf(Write(session, 0x10000, Page(2))), 0x8008);
    EXPECT_EQ(appliance.Flash().Read(0x10000, 1024), Page(2));
}

// Logs in without booting the loader, so requests go to the running application.
TEST_F(FlashTest, TheRunningApplicationWritesOnlyTheLoaderRegion) {
    uint32_t session = Login();
    // A CT1 appliance: its flash loader lies in the first 64 KiB.
    EXPECT_EQ(CodeOf(Erase(session, 0x0000, 0x0FFF)), 0x8007);
    EXPECT_EQ(CodeOf(Write(session, 0x0000, Page(5))), 0x8008);
    EXPECT_EQ(CodeOf(Erase(session, 0x10000, 0x1FFFF)), 0x9007);
    // A write that starts inside the loader region but ends past 0xFFFF (2048 bytes from 0xFC00
    // run to 0x103FF) is refused as a whole, and the application stays valid.
    EXPECT_EQ(CodeOf(Write(session, 0xFC00, Cat({Page(5), Page(6)}))), 0x9008);
    EXPECT_TRUE(appliance.ApplicationValid());
}

TEST_F(FlashTest, TheLoaderRegionFollowsTheModel) {
    ApplianceSettings settings = StandardSettings("192.168.1.21");
    settings.identity.ModelName = "OstrelCX1 Y";
    // A second appliance at another address, with a CX1 model name; there the loader region is the
    // last kilobyte of the address space and the low region is refused.
    VirtualAppliance cx(network, "192.168.1.21", settings);
    uint32_t session = Login("192.168.1.21");
    auto erase = [&](uint32_t first, uint32_t last) {
        return CodeOf(
            client.Exchange(Request(7, session, Cat({Be32(first), Be32(last)})), "192.168.1.21"));
    };
    EXPECT_EQ(erase(0xFFFFFC00, 0xFFFFFFFF), 0x8007);
    EXPECT_EQ(erase(0x0000, 0x0FFF), 0x9007);
}

TEST_F(FlashTest, ValidationCanBeMadeToFail) {
    // Forces every validation to be refused with 0x9009, whatever the flash holds.
    appliance.SetFailValidation(true);
    uint32_t session = BootLoader();
    EXPECT_EQ(client.Exchange(Request(9, session)), Cat({Hex("5AA97BDE 9009"), Be32(session)}));
}

TEST_F(FlashTest, ValidationCanCheckTheImageTheTestWrote) {
    FlashMemory image;
    image.Program(0x10000, Page(1));
    image.Program(0x10400, Page(2));
    appliance.SetValidationImage(image);
    uint32_t session = BootLoader();
    Erase(session, 0x10000, 0x107FF);
    Write(session, 0x10000, Page(1));
    // Only the first of the two expected pages is written, so validation fails until the second
    // page is added.
    EXPECT_EQ(CodeOf(client.Exchange(Request(9, session))), 0x9009);
    Write(session, 0x10400, Page(2));
    EXPECT_EQ(CodeOf(client.Exchange(Request(9, session))), 0x8009);
}

// The check covers the image's whole range: a block written at the wrong
// place (here the third page's bytes one page early, where the image has
// none) fails validation although every page of the image reads back.
TEST_F(FlashTest, ValidationSeesABlockWrittenAtTheWrongPlace) {
    FlashMemory image;
    image.Program(0x10000, Page(1));
    image.Program(0x10800, Page(3));
    appliance.SetValidationImage(image);
    uint32_t session = BootLoader();
    Erase(session, 0x10000, 0x10BFF);
    Write(session, 0x10000, Page(1));
    Write(session, 0x10800, Page(3));
    Write(session, 0x10400, Page(3));
    EXPECT_EQ(CodeOf(client.Exchange(Request(9, session))), 0x9009);
    // Erasing the misplaced page makes that range blank again, as it is in the expected image, so
    // validation now passes.
    Erase(session, 0x10400, 0x107FF);
    EXPECT_EQ(CodeOf(client.Exchange(Request(9, session))), 0x8009);
}

// A late copy of a block write carries the bytes already written: the
// validated image stays valid. A write that changes the flash does not.
TEST_F(FlashTest, AWriteOfTheSameBytesLeavesAValidatedImageValid) {
    uint32_t session = BootLoader();
    Erase(session, 0x10000, 0x107FF);
    Write(session, 0x10000, Page(1));
    client.Exchange(Request(9, session));
    ASSERT_TRUE(appliance.ApplicationValid());
    // The page is rewritten with identical bytes, so validity stays. A write of new bytes to the
    // erased page after it does not.
    EXPECT_EQ(CodeOf(Write(session, 0x10000, Page(1))), 0x8008);
    EXPECT_TRUE(appliance.ApplicationValid());
    EXPECT_EQ(CodeOf(Write(session, 0x10400, Page(2))), 0x8008);
    EXPECT_FALSE(appliance.ApplicationValid());
}

TEST_F(FlashTest, AValidatedImageRunsAfterTheRestartWithItsVersion) {
    appliance.SetNextFirmwareVersion("5.3.0.1");
    uint32_t session = BootLoader();
    Erase(session, 0x10000, 0x107FF);
    Write(session, 0x10000, Page(1));
    Write(session, 0x10400, Page(2));
    EXPECT_FALSE(appliance.ApplicationValid());
    client.Exchange(Request(9, session));
    // Restart is command 4. Sleeping 5000 virtual ms lets the appliance come back before the next
    // login.
    EXPECT_EQ(CodeOf(client.Exchange(Request(4, session))), 0x8004);
    clock.Sleep(5000);

    Bytes reply = client.Exchange(Hex("5AA97BDE 0001 00000000"));
    // Only after validation does the appliance come back with the next version, shown here as a
    // version text of length 7. The flash still holds just the two written pages.
    EXPECT_EQ(reply,
              Cat({Hex("5AA97BDE 8001"), Be32(SessionOf(reply)), Hex("0002 0007"), Ascii("5.3.0.1"),
                   Hex("0015 000B"), Ascii("OstrelCT1 X"), Hex("0016 0008"), Ascii("Tavrolin"),
                   Hex("0020 0007"), Ascii("1.0.0.9")}));
    EXPECT_EQ(appliance.Flash().Pages().size(), 2u);
}

TEST_F(FlashTest, WithoutValidationTheApplianceComesBackInItsLoader) {
    appliance.SetNextFirmwareVersion("5.3.0.1");
    uint32_t session = BootLoader();
    Erase(session, 0x10000, 0x103FF);
    Write(session, 0x10000, Page(1));
    client.Exchange(Request(4, session));
    // Without validation the restart ends in FlashLoader, and the firmware version reported stays
    // the old one.
    clock.Sleep(5000);
    EXPECT_EQ(appliance.RunningImage(), "FlashLoader");
    EXPECT_EQ(appliance.GetIdentity().FirmwareVersion, "5.2.0.17");
}

TEST_F(FlashTest, AFinishedFlashSessionWithoutChangesRestartsIntoTheApplication) {
    uint32_t session = BootLoader();
    // A loader session that neither erased nor wrote anything restarts into the Tavrolin
    // application.
    client.Exchange(Request(4, session));
    clock.Sleep(5000);
    EXPECT_EQ(appliance.RunningImage(), "Tavrolin");
}

TEST_F(FlashTest, AWrittenLoaderReportsItsVersionAfterTheNextRestart) {
    appliance.SetNextLoaderVersion("1.1.0.0");
    uint32_t session = Login();
    Erase(session, 0x0000, 0x03FF);
    Write(session, 0x0000, Page(9));
    // The loader version changes only after the restart, and the application still runs
    // afterwards.
    EXPECT_EQ(appliance.GetIdentity().LoaderVersion, "1.0.0.9");
    client.Exchange(Request(4, session));
    clock.Sleep(5000);
    EXPECT_EQ(appliance.GetIdentity().LoaderVersion, "1.1.0.0");
    EXPECT_EQ(appliance.RunningImage(), "Tavrolin");
}

// With 20% loss both ways and duplicated replies, a client that resends each
// block until it sees an ACK gets every block stored; the appliance never
// acknowledges a block it did not store, and its flash holds exactly the
// blocks it acknowledged.
TEST_F(FlashTest, LossAndDuplicatesNeverMakeAnUnstoredBlockAcknowledged) {
    uint32_t session = BootLoader();
    // Erases 64 KiB, one kilobyte for each of the 64 blocks, so every block can be written from
    // blank.
    ASSERT_EQ(CodeOf(Erase(session, 0x10000, 0x10000 + 64 * 1024 - 1)), 0x8007);
    NetworkConditions lossy;
    lossy.loss = 0.2;
    lossy.duplication = 0.2;
    network.SetConditions(lossy);
    CommandFaults duplicates;
    duplicates.duplicateReplies = 1;
    duplicates.requestLoss = 0.2;
    duplicates.replyLoss = 0.2;
    // The faults apply to block writes only, on top of the network's 20% loss and duplication each
    // way.
    appliance.SetFaults(8, duplicates);

    std::map<uint32_t, Bytes> written;
    int resends = 0;
    for (uint32_t i = 0; i < 64; ++i) {
        uint32_t address = 0x10000 + i * 1024;
        Bytes request =
            Request(8, session, Cat({Be32(address), Hex("00000400"), Page(uint8_t(i))}));
        bool acknowledged = false;
        for (int attempt = 0; attempt < 50 && !acknowledged; ++attempt) {
            // Draining first keeps a late copy of an earlier block's acknowledgement from being
            // taken for this one, because an acknowledgement names no block.
            client.Receive();  // drop late duplicates of earlier replies
            client.Send(request);
            for (const auto& reply : client.Receive(5)) {
                acknowledged = acknowledged || CodeOf(reply.data) == 0x8008;
            }
            // Counts only attempts after the first. The check that resends is above zero shows the
            // faults really fired.
            resends += attempt > 0 ? 1 : 0;
        }
        ASSERT_TRUE(acknowledged) << "block " << i;
        written[address] = Page(uint8_t(i));
    }
    EXPECT_GT(resends, 0);

    FlashMemory flash = appliance.Flash();
    std::map<uint32_t, Bytes> stored;
    for (const auto& outcome : appliance.BlockWrites()) {
        // Each outcome records the reply the appliance chose and whether the block was stored; an
        // acknowledgement without a stored block fails here.
        EXPECT_TRUE(outcome.replyCode != 0x8008 || outcome.stored) << outcome.address;
        if (outcome.replyCode == 0x8008) {
            stored[outcome.address] = flash.Read(outcome.address, outcome.length);
        }
    }
    EXPECT_EQ(stored, written);
    // Equal page counts mean no page was stored beyond the blocks that were acknowledged.
    ASSERT_EQ(flash.Pages().size(), written.size());
    for (const auto& [address, page] : flash.Pages()) {
        EXPECT_EQ(Bytes(page.begin(), page.end()), written.at(address));
    }
    // Every ACK on the wire follows a block that was stored.
    size_t acksSent = 0;
    for (const auto& entry : appliance.WireLog(WireDirection::Sent)) {
        acksSent += CodeOf(entry.data) == 0x8008 ? 1 : 0;
    }
    auto outcomes = appliance.BlockWrites();
    auto acksDecided = std::count_if(outcomes.begin(), outcomes.end(),
                                     [](const auto& o) { return o.replyCode == 0x8008; });
    // With one duplicate reply per request, each acknowledgement the appliance decides on is sent
    // at most twice. More on the wire would mean an acknowledgement that no stored block accounts
    // for.
    EXPECT_LE(acksSent, 2 * static_cast<size_t>(acksDecided));
}

}  // namespace
}  // namespace ostrel::sim::test
