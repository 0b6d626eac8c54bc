// Firmware files checked against trusted keys before `upgrade` and `batch`
// send anything.
#include <gmock/gmock.h>

#include <fstream>

#include "CliFixture.h"
#include "app/ChangeHistory.h"
#include "firmware/BfuWriter.h"
#include "firmware/Firmware.h"
#include "link/Frame.h"
#include "platform/ScriptedPrompter.h"
#include "support/FirmwareVersions.h"
#include "support/SigningFixtures.h"

namespace ostrel::clitest {
namespace {

using ::testing::HasSubstr;
using testsupport::InstallPublicKey;
using testsupport::NewSigningKey;
using testsupport::ReadAll;
using testsupport::SignFile;
using testsupport::SignManifest;
using testsupport::WriteAll;

using testsupport::V5_2_0_20;
constexpr uint32_t V5_2_0_21 = 0x05020015;

// A firmware file of `pages` pages at `path`.
void WriteImage(const std::filesystem::path& path, uint32_t version, int pages = 3) {
    ScriptedPrompter quiet;
    CFirmware image(quiet);
    image.Version = version;
    // Each page is 1024 bytes filled with its index plus one, laid out back to back from 0x10000.
    // Three pages therefore cover 0x10000 to 0x10BFF, and changing the page count or the version
    // changes the file's bytes.
    for (int i = 0; i < pages; ++i) {
        std::vector<uint8_t> bytes(1024, static_cast<uint8_t>(i + 1));
        image.AddData(0x10000 + 1024 * i, bytes.data(), 1024);
    }
    // The parent folder is created first so images can go into subfolders such as release/ or
    // v5_0/.
    std::filesystem::create_directories(path.parent_path());
    // ASSERT_TRUE inside this void helper only leaves the helper; the calling test carries on with
    // the failure recorded.
    ASSERT_TRUE(WriteFileBytes(path, MakeBfu(image, 0)));
}

class TrustTest : public CliTest {
  protected:
    TrustTest() {
        keyFolders.System = folder / "etc-keys";
        keyFolders.User = folder / "user-keys";
        auto settings = sim::StandardSettings(APPLIANCE);
        settings.nextFirmwareVersion = "5.2.0.20";
        AddAppliance(APPLIANCE, settings);
    }

    // The signer's key is trusted (in the system folder).
    void TrustSigner() { InstallPublicKey(signer, keyFolders.System, "release"); }

    void ExpectNothingSent() {
        EXPECT_TRUE(Sent().empty());
        // Checks both the command log and the raw network, so a refusal passes only if no datagram
        // left at all, not just no command.
        EXPECT_TRUE(network.SentLog().empty()) << "a datagram reached the network";
    }

    // A fresh key per fixture; it is not trusted until TrustSigner installs it as "release".
    SigningKey signer = NewSigningKey();
};

// What a case's preparation works with: the trusted signer's key and the
// trusted-key folders (the signer is trusted as "release").
struct Setup {
    // Both members are references, so a Setup is only valid while the fixture's signer and
    // keyFolders exist; the test builds it inline for a single prepare call.
    const SigningKey& signer;
    const app::TrustedKeyFolders& keys;
};

// One way a file can fail the check, and the reason the refusal gives.
struct Refusal {
    const char* name;
    // Runs after the image is written and the signer is trusted, and changes the file, its .sig or
    // the key folders so that this failure occurs.
    void (*prepare)(const Setup& setup, const std::filesystem::path& file);
    // Matched as a substring of stderr, so a fragment such as the untrusted-key ending is enough
    // where the key id differs from run to run.
    const char* reason;
};

class RefusalTest : public TrustTest, public ::testing::WithParamInterface<Refusal> {};

// Each entry's name also becomes its generated test name, so names must be unique and valid
// identifiers.
const Refusal REFUSALS[] = {
    {"UnsignedWithAKeyTrusted", [](const Setup&, const std::filesystem::path&) {},
     "fw.bfu is not signed (there is no fw.bfu.sig) and trusted keys are installed"},
    {"SignedByAnUntrustedKey",
     [](const Setup&, const std::filesystem::path& file) { SignFile(NewSigningKey(), file); },
     ", which is not a trusted key"},
    {"ChangedAfterSigning",
     [](const Setup& setup, const std::filesystem::path& file) {
         // Signing first and rewriting the image afterwards leaves a valid .sig for bytes that are
         // no longer in the file.
         SignFile(setup.signer, file);
         WriteImage(file, V5_2_0_21);
     },
     "fw.bfu was changed after it was signed"},
    {"AnotherFileUnderAValidSignature",
     [](const Setup& setup, const std::filesystem::path& file) {
         // other.bfu is a real image with a valid signature, and that .sig is copied beside
         // fw.bfu, so the refusal has to come from the signature naming other.bfu.
         const auto other = file.parent_path() / "other.bfu";
         WriteImage(other, V5_2_0_21);
         SignFile(setup.signer, other);
         std::filesystem::copy_file(other.string() + ".sig", file.string() + ".sig");
     },
     "fw.bfu.sig is the signature of other.bfu, not of fw.bfu"},
    {"AlteredSignature",
     [](const Setup& setup, const std::filesystem::path& file) {
         SignFile(setup.signer, file);
         std::string sig = ReadAll(file.string() + ".sig");
         // Offset 11 is the length of "\nsignature " (1 + 9 + 1), so `at` is the first character
         // of the signature value. Swapping it between A and B always changes it while staying
         // within the same alphabet.
         const size_t at = sig.rfind("\nsignature ") + 11;
         sig[at] = sig[at] == 'A' ? 'B' : 'A';
         WriteAll(file.string() + ".sig", sig);
     },
     "does not verify with key release"},
    {"TruncatedSignature",
     [](const Setup& setup, const std::filesystem::path& file) {
         SignFile(setup.signer, file);
         const std::string sig = ReadAll(file.string() + ".sig");
         // Keeping only the first half leaves a file that no longer parses; the parser's detail
         // after the colon varies, so only the prefix is matched.
         WriteAll(file.string() + ".sig", sig.substr(0, sig.size() / 2));
     },
     "fw.bfu.sig is not a valid signature: "},
    {"NotASignature",
     [](const Setup&, const std::filesystem::path& file) {
         WriteAll(file.string() + ".sig", "-----BEGIN PGP SIGNATURE-----\n");
     },
     "fw.bfu.sig is not a valid signature: line 1: not an ostrel firmware signature"},
    {"ManifestListingAnotherHash",
     [](const Setup& setup, const std::filesystem::path& file) {
         SignFile(setup.signer, file);  // a valid .sig does not count beside a manifest
         // The original bytes are saved, the manifest is signed over a V5_2_0_21 image, and then
         // the original bytes are put back. The file now differs from its listed hash while both
         // signatures stay valid.
         const std::string bytes = ReadAll(file);
         WriteImage(file, V5_2_0_21);
         SignManifest(setup.signer, file.parent_path(), {"fw.bfu"});
         WriteAll(file, bytes);
     },
     "fw.bfu does not match the signed firmware.manifest"},
    {"ManifestNotListingTheFile",
     [](const Setup& setup, const std::filesystem::path& file) {
         SignFile(setup.signer, file);
         WriteImage(file.parent_path() / "other.bfu", V5_2_0_21);
         // The manifest is valid but lists only other.bfu, and the valid fw.bfu.sig beside it does
         // not make up for that.
         SignManifest(setup.signer, file.parent_path(), {"other.bfu"});
     },
     "fw.bfu is not listed in the signed firmware.manifest"},
    {"SignerKeyInstalledAsAnotherType",
     [](const Setup& setup, const std::filesystem::path& file) {
         SignFile(setup.signer, file);
         // The operator installed the wrong file under the signer's name.
         WriteAll(setup.keys.System / "release.pub", testsupport::OtherTypePublicPem());
         // An unrelated but valid key in the user folder keeps a usable trusted key installed, so
         // the refusal concerns the signer and not an empty key set.
         InstallPublicKey(NewSigningKey(), setup.keys.User, "colleague");
     },
     ", which is not a trusted key"},
};

TEST_P(RefusalTest, IsRefusedWithItsReasonBeforeAnythingIsSent) {
    // The file sits in a release subfolder, so preparations that write other.bfu or a manifest put
    // them beside it rather than in the folder root.
    const auto file = folder / "release" / "fw.bfu";
    WriteImage(file, V5_2_0_20);
    TrustSigner();
    GetParam().prepare({signer, keyFolders}, file);
    // Clears what setup and preparation sent, so the checks below see only the upgrade run.
    ClearSent();

    EXPECT_EQ(Run({"upgrade", APPLIANCE, file.string()}), cli::EXIT_FAILED);
    EXPECT_THAT(Err(), HasSubstr(GetParam().reason));
    EXPECT_THAT(Err(), HasSubstr("nothing was sent; --allow-unsigned overrides"));
    ExpectNothingSent();
    EXPECT_EQ((*appliances[APPLIANCE])->GetIdentity().FirmwareVersion, "5.2.0.17");
}

INSTANTIATE_TEST_SUITE_P(Files, RefusalTest, ::testing::ValuesIn(REFUSALS),
                         [](const ::testing::TestParamInfo<Refusal>& info) {
                             // Each generated test is named after its Refusal entry.
                             return std::string(info.param.name);
                         });

TEST_F(TrustTest, AKeyOfAnotherTypeIsIgnoredWithAWarningNamingIt) {
    const auto file = folder / "fw.bfu";
    WriteImage(file, V5_2_0_20);
    SignFile(signer, file);
    TrustSigner();
    std::filesystem::create_directories(keyFolders.User);
    // An EC key in the user folder sits beside the valid Ed25519 signer. The upgrade still
    // succeeds, and the warning gives the ignored file's full path and both key types.
    WriteAll(keyFolders.User / "legacy.pub", testsupport::OtherTypePublicPem());

    EXPECT_EQ(Run({"upgrade", APPLIANCE, file.string()}), cli::EXIT_DONE) << Err();
    EXPECT_THAT(Err(),
                HasSubstr("ignoring trusted key " + (keyFolders.User / "legacy.pub").string() +
                          ": a key of type EC, not Ed25519"));
}

TEST_F(TrustTest, ASignedFileIsProgrammedNamingItsSigner) {
    const auto file = folder / "fw.bfu";
    WriteImage(file, V5_2_0_20);
    SignFile(signer, file);
    TrustSigner();

    EXPECT_EQ(Run({"--json", "upgrade", APPLIANCE, file.string()}), cli::EXIT_DONE) << Out();
    // With --json the note becomes an event line carrying the key's installed name and its id in
    // parentheses.
    EXPECT_THAT(Out(), HasSubstr(R"({"event":"note","text":"Signed by release ()" + signer.KeyId() +
                                 ")\"}"));
    // The three pages of the image give three write-block commands.
    EXPECT_EQ(SentCount(CMD_WRITE_BLOCK), 3);
}

TEST_F(TrustTest, AllowUnsignedLetsARefusedFileThroughAndSaysSo) {
    const auto file = folder / "fw.bfu";
    WriteImage(file, V5_2_0_20);
    TrustSigner();

    EXPECT_EQ(Run({"upgrade", APPLIANCE, file.string(), "--allow-unsigned"}), cli::EXIT_DONE)
        << Err();
    // The refusal reason still appears, prefixed as not trusted, before the override lets the file
    // through.
    EXPECT_THAT(Err(), HasSubstr("fw.bfu is not trusted: fw.bfu is not signed"));
    EXPECT_THAT(Err(), HasSubstr("upgrading with it as asked"));
    EXPECT_EQ(SentCount(CMD_WRITE_BLOCK), 3);
    // The override is on record.
    const auto history =
        app::ChangeHistory(folder / "state" / "ostrel" / "history.jsonl").Read().Entries;
    // Exactly one history entry, whose Key marks the override, so an unsigned upgrade can be found
    // afterwards.
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0].Key, "unsigned (override)");
    EXPECT_EQ(history[0].Outcome, "complete");
}

TEST_F(TrustTest, WithoutTrustedKeysAnUnsignedFileGetsOneNotice) {
    const auto file = folder / "fw.bfu";
    WriteImage(file, V5_2_0_20);

    EXPECT_EQ(Run({"upgrade", APPLIANCE, file.string()}), cli::EXIT_DONE) << Err();
    const std::string notice = "No trusted key is installed: fw.bfu is not checked for a signature";
    const std::string err = Err();
    ASSERT_THAT(err, HasSubstr(notice));
    // The first and last positions being equal means the notice appears exactly once.
    EXPECT_EQ(err.find(notice), err.rfind(notice));
    EXPECT_EQ(SentCount(CMD_WRITE_BLOCK), 3);
}

TEST_F(TrustTest, TheEngineProgramsTheBytesThatWereChecked) {
    const auto file = folder / "fw.bfu";
    WriteImage(file, V5_2_0_20, 3);
    SignFile(signer, file);
    TrustSigner();
    // Once the login goes out the check is over: a file swapped in now must
    // not reach the appliance.
    bool swapped = false;
    // atSend fires for each command sent; the flag limits the swap to the first call. The rewrite
    // has five pages, so a fourth or fifth write block would show that the swapped file was read.
    atSend = [&](uint16_t) {
        if (!swapped) {
            swapped = true;
            WriteImage(file, V5_2_0_21, 5);
        }
    };

    EXPECT_EQ(Run({"upgrade", APPLIANCE, file.string()}), cli::EXIT_DONE) << Err();
    EXPECT_TRUE(swapped);
    // Three write blocks means the engine sent the three-page bytes that were checked, not the
    // five-page file now on disk.
    EXPECT_EQ(SentCount(CMD_WRITE_BLOCK), 3);
}

class BatchTrustTest : public TrustTest {
  protected:
    BatchTrustTest() {
        // Two-page images in per-version subfolders, plus a script naming a fleet and then the
        // appliance on its own line.
        WriteImage(folder / "v5_0" / "OstrelCXM_C0.bfu", V5_2_0_20, 2);
        WriteImage(folder / "v4_0" / "OstrelCXT_C0.bfu", 0x04000100, 2);
        std::ofstream(folder / "script.txt") << "Fleet\n" << APPLIANCE << " secret\n";
        script = (folder / "script.txt").string();
    }
    std::string script;
};

TEST_F(BatchTrustTest, AFolderWithASignedManifestRuns) {
    // The manifest at the folder root lists both images by relative path. One appliance upgraded
    // with a two-page image gives two write blocks.
    SignManifest(signer, folder, {"v4_0/OstrelCXT_C0.bfu", "v5_0/OstrelCXM_C0.bfu"});
    TrustSigner();

    EXPECT_EQ(Run({"batch", script}), cli::EXIT_DONE) << Err();
    EXPECT_EQ(SentCount(CMD_WRITE_BLOCK), 2);
}

TEST_F(BatchTrustTest, AFileSwappedIntoASignedFolderIsRefusedBeforeTheFirstUnit) {
    SignManifest(signer, folder, {"v4_0/OstrelCXT_C0.bfu", "v5_0/OstrelCXM_C0.bfu"});
    TrustSigner();
    // A file of another signed set, with its own valid signature, put in.
    WriteImage(folder / "v4_0" / "OstrelCXT_C0.bfu", 0x04000200, 2);
    SignFile(signer, folder / "v4_0" / "OstrelCXT_C0.bfu");
    ClearSent();

    EXPECT_EQ(Run({"--json", "batch", script}), cli::EXIT_FAILED);
    EXPECT_THAT(LastLine(),
                HasSubstr("v4_0/OstrelCXT_C0.bfu does not match the signed firmware.manifest"));
    EXPECT_THAT(LastLine(), HasSubstr("no unit was started"));
    ExpectNothingSent();
    // The batch log is not even created, which matches no unit having been started.
    EXPECT_FALSE(std::filesystem::exists(folder / "BatchLog.txt"));
}

TEST_F(BatchTrustTest, AllowUnsignedRunsAnUnsignedFolder) {
    TrustSigner();
    // With a key trusted but neither a manifest nor signatures present, the batch is refused and
    // nothing goes out.
    EXPECT_EQ(Run({"batch", script}), cli::EXIT_FAILED);
    ExpectNothingSent();

    EXPECT_EQ(Run({"batch", script, "--allow-unsigned"}), cli::EXIT_DONE) << Err();
    // With the override, each unsigned image is named as not trusted and the run goes ahead.
    EXPECT_THAT(Err(), HasSubstr("OstrelCXM_C0.bfu is not trusted"));
    EXPECT_EQ(SentCount(CMD_WRITE_BLOCK), 2);
}

}  // namespace
}  // namespace ostrel::clitest
