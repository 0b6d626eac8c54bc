#include <gmock/gmock.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "CliFixture.h"
#include "app/ChangeHistory.h"
#include "firmware/BfuWriter.h"
#include "firmware/Firmware.h"
#include "link/Frame.h"
#include "link/Sha.h"
#include "platform/MacAddressText.h"
#include "platform/ScriptedPrompter.h"
#include "support/FirmwareVersions.h"

namespace ostrel::clitest {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

using testsupport::V3_0_2_0;
using testsupport::V5_2_0_17;
using testsupport::V5_2_0_20;

class UpgradeTest : public CliTest {
  protected:
    // Writes `pages` 1024-byte pages from 0x10000, so the default three load between 00010000 and
    // 00010bff, as the engine lines report. A second call with the same name overwrites the file.
    std::string WriteImage(uint32_t version, int pages = 3, const std::string& name = "fw.bfu") {
        ScriptedPrompter quiet;
        CFirmware image(quiet);
        image.Version = version;
        for (int i = 0; i < pages; ++i) {
            std::vector<uint8_t> bytes(1024, static_cast<uint8_t>(i + 1));
            image.AddData(0x10000 + 1024 * i, bytes.data(), 1024);
        }
        auto path = folder / name;
        // EXPECT rather than ASSERT, because gtest's ASSERT macros cannot be used in a helper that
        // returns a value.
        EXPECT_TRUE(WriteFileBytes(path, MakeBfu(image, 0)));
        return path.string();
    }
    sim::VirtualAppliance& StartAppliance() {
        auto settings = sim::StandardSettings(APPLIANCE);
        // Without this setting the appliance restarts on its old version, which the old-version
        // test relies on.
        settings.nextFirmwareVersion = "5.2.0.20";
        return AddAppliance(APPLIANCE, settings);
    }
};

TEST_F(UpgradeTest, ProgramsWithProgressEventsAndEndsWithTheEngineLines) {
    auto& appliance = StartAppliance();
    EXPECT_EQ(Run({"--json", "upgrade", APPLIANCE, WriteImage(V5_2_0_20)}), cli::EXIT_DONE);
    const auto lines = OutLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(
        lines.back(),
        R"({"ok":true,"command":"upgrade","address":"192.168.1.50","result":"complete",)"
        R"("online":true,"lines":["Loading and Sorting Data...","Binary image loaded between 00010000 and 00010bff",)"
        R"("Booting Flash Loader","Loader Running","Erasing Flash between 00010000 and 00010bff",)"
        R"("Flash Erased","Programming...","Flash Programming complete","Validating Tavrolin...",)"
        R"("Tavrolin Valid","Executing new Tavrolin...","Programming complete"],)"
        R"("versionAfter":"V5.2.0.20","versionConfirmed":true,"schema":1})");
    // Progress events as the watcher saw them (the worker runs on virtual time).
    const std::regex progress(
        R"re(\{"event":"progress","stage":"(start|loading|start-loader|erase|program|validate|restart)","percent":[0-9]+\})re");
    // At least one progress event has to exist, so the matching loop below cannot pass on an empty
    // set.
    EXPECT_THAT(lines, ::testing::Contains(HasSubstr(R"("event":"progress")")));
    for (const auto& line : lines) {
        // Any line mentioning progress must match the whole pattern: a known stage and an integer
        // percent, with nothing else.
        if (line.find("\"progress\"") != std::string::npos) {
            EXPECT_TRUE(std::regex_match(line, progress)) << line;
        }
    }
    EXPECT_THAT(lines, ::testing::Contains(R"({"event":"status","line":"Flash Erased"})"));
    EXPECT_EQ(SentCount(CMD_WRITE_BLOCK), 3);
    EXPECT_EQ(appliance->GetIdentity().FirmwareVersion, "5.2.0.20");

    // The installed version is skipped without a flash request.
    ClearSent();
    EXPECT_EQ(Run({"--json", "upgrade", APPLIANCE, WriteImage(V5_2_0_20), "--skip-installed"}),
              cli::EXIT_DONE);
    EXPECT_THAT(LastLine(), HasSubstr(R"("result":"skipped")"));
    EXPECT_EQ(SentCount(CMD_BOOT_LOADER), 0);
}

TEST_F(UpgradeTest, PlainOutputEndsWithTheOutcome) {
    StartAppliance();
    EXPECT_EQ(Run({"upgrade", APPLIANCE, WriteImage(V5_2_0_20), "--no-restart"}), cli::EXIT_DONE);
    // With --no-restart, stdout holds only the outcome and the unconfirmed version, while the
    // engine's status lines go to stderr.
    EXPECT_EQ(Out(), "Programming complete\nversion not confirmed\n");
    EXPECT_THAT(Err(), HasSubstr("Flash Erased\nProgramming...\n"));
    EXPECT_EQ(SentCount(CMD_RESTART), 0);
}

// How many lines of `text` read `line` (a plain-text note may carry the
// "ostrel: " of an error in front).
size_t Occurrences(const std::string& text, const std::string& line) {
    std::istringstream in(text);
    size_t count = 0;
    for (std::string each; std::getline(in, each);) {
        // A line counts whether it is bare or carries the "ostrel: " prefix, so a text printed
        // once as a note and once as an error counts two.
        if (each == line || each == "ostrel: " + line) {
            ++count;
        }
    }
    return count;
}

TEST_F(UpgradeTest, PlainOutputPrintsEachTextOnce) {
    auto settings = sim::StandardSettings(APPLIANCE);
    settings.nextFirmwareVersion = "5.2.0.20";
    AddAppliance(APPLIANCE, settings);
    struct Case {
        uint32_t version;
        int exitStatus;
        std::vector<std::string> once;  // each printed exactly once
    };
    const std::vector<Case> cases = {
        {V5_2_0_20,
         cli::EXIT_DONE,
         {"Programming complete", "Flash Erased", "Loader Running", "Tavrolin Valid"}},
        {V3_0_2_0,
         cli::EXIT_FAILED,
         {"Cannot replace the current Tavrolin (V5.2.0.17) with V3.0.2.0",
          "Loading and Sorting Data..."}},
    };
    for (const auto& c : cases) {
        // Tags any failure inside the loop with the version of the case being run.
        SCOPED_TRACE(c.version);
        EXPECT_EQ(Run({"upgrade", APPLIANCE, WriteImage(c.version), "--no-restart"}), c.exitStatus);
        // stdout and stderr are joined, so a text printed once in each counts twice.
        const std::string all = Out() + Err();
        for (const auto& text : c.once) {
            EXPECT_EQ(Occurrences(all, text), 1u) << text << " in:\n" << all;
        }
    }
}

TEST_F(UpgradeTest, AfterTheRestartItWaitsUntilTheApplianceAnswersAgain) {
    // The appliance takes longer to come back than the engine's own wait.
    auto settings = sim::StandardSettings(APPLIANCE);
    settings.nextFirmwareVersion = "5.2.0.20";
    // With restartMs at 150000 the appliance answers only after that much virtual time; the clock
    // check below relies on this.
    settings.restartMs = 150000;
    auto& appliance = AddAppliance(APPLIANCE, settings);
    EXPECT_EQ(Run({"--json", "upgrade", APPLIANCE, WriteImage(V5_2_0_20)}), cli::EXIT_DONE);
    EXPECT_THAT(LastLine(), StartsWith(R"({"ok":true,"command":"upgrade","address":"192.168.1.50",)"
                                       R"("result":"complete","online":true,"lines":[)"));
    // It was the appliance, back with its new firmware, that answered.
    EXPECT_EQ(appliance->GetIdentity().FirmwareVersion, "5.2.0.20");
    EXPECT_GE(clock.Now(), uint64_t{150000});
    // The last command sent is the login that found the appliance back.
    EXPECT_EQ(Sent().back(), CMD_LOGIN);

    // Without a restart there is nothing to wait for.
    EXPECT_EQ(Run({"--json", "upgrade", APPLIANCE, WriteImage(V5_2_0_20), "--no-restart"}),
              cli::EXIT_DONE);
    // There is no "online" field at all when no restart was waited for.
    EXPECT_THAT(LastLine(), Not(HasSubstr(R"("online")")));
}

TEST_F(UpgradeTest, TheVersionAfterTheRestartIsConfirmedAndTheUpgradeIsOnRecord) {
    StartAppliance();
    const std::string file = WriteImage(V5_2_0_20);
    ASSERT_EQ(Run({"upgrade", APPLIANCE, file}), cli::EXIT_DONE) << Err();
    EXPECT_THAT(Out(), HasSubstr("version V5.2.0.20 confirmed"));

    const auto history =
        app::ChangeHistory(folder / "state" / "ostrel" / "history.jsonl").Read().Entries;
    ASSERT_EQ(history.size(), 1u);
    const app::HistoryEntry& entry = history[0];
    EXPECT_EQ(entry.Command, "upgrade");
    EXPECT_EQ(entry.Appliance, APPLIANCE);
    // The history stores the MAC of the standard settings in the text form FormatMacAddress gives.
    EXPECT_EQ(entry.Mac, FormatMacAddress(sim::StandardSettings(APPLIANCE).record.MACAddress));
    EXPECT_EQ(entry.File, file);
    // 64 characters is the length of a SHA-256 digest written in hex.
    EXPECT_EQ(entry.FileSha256.size(), 64u);
    EXPECT_EQ(entry.VersionBefore, "V5.2.0.17");
    EXPECT_EQ(entry.VersionAfter, "V5.2.0.20");
    EXPECT_EQ(entry.Outcome, "complete");
    // An empty Key marks an upgrade made without the unsigned override.
    EXPECT_EQ(entry.Key, "");
}

TEST_F(UpgradeTest, AnApplianceBackOnItsOldVersionFailsTheUpgrade) {
    // It validates the image but restarts into the firmware it had.
    auto settings = sim::StandardSettings(APPLIANCE);
    AddAppliance(APPLIANCE, settings);
    EXPECT_EQ(Run({"--json", "upgrade", APPLIANCE, WriteImage(V5_2_0_20)}), cli::EXIT_FAILED);
    EXPECT_THAT(LastLine(), HasSubstr(R"("result":"failed")"));
    EXPECT_THAT(LastLine(),
                HasSubstr(R"("versionAfter":"V5.2.0.17","versionConfirmed":false,)"
                          R"("error":"failed: appliance reports V5.2.0.17 after restart")"));
    const auto history =
        app::ChangeHistory(folder / "state" / "ostrel" / "history.jsonl").Read().Entries;
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0].Outcome, "failed");
    EXPECT_EQ(history[0].Reason, "appliance reports V5.2.0.17 after restart");

    // Without a restart nothing is confirmed, and the result says so.
    EXPECT_EQ(Run({"upgrade", APPLIANCE, WriteImage(V5_2_0_20), "--no-restart"}), cli::EXIT_DONE);
    EXPECT_THAT(Out(), HasSubstr("version not confirmed"));
}

TEST_F(UpgradeTest, DamagedOrMissingFilesAreRefusedBeforeAnythingIsSent) {
    StartAppliance();
    auto path = WriteImage(V5_2_0_20);
    // Reads at most three pages plus 64 bytes; gcount then trims the buffer to what the file
    // actually held, so a shorter file is not padded with zeros.
    auto bytes = std::vector<uint8_t>(1024 * 3 + 64);
    {
        std::ifstream in(path, std::ios::binary);
        in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        bytes.resize(static_cast<size_t>(in.gcount()));
    }
    // Inverting byte 40 damages the content without changing the length, and the engine reports a
    // bad file.
    bytes[40] ^= 0xFF;
    ASSERT_TRUE(WriteFileBytes(path, bytes));
    EXPECT_EQ(Run({"--json", "upgrade", APPLIANCE, path}), cli::EXIT_USAGE);
    EXPECT_EQ(LastLine(), R"({"ok":false,"command":"upgrade","address":"192.168.1.50",)"
                          R"("error":"Fatal Error: Bad file","code":"bad-file","schema":1})");
    const auto missing = (folder / "none.bfu").string();
    EXPECT_EQ(Run({"--json", "upgrade", APPLIANCE, missing}), cli::EXIT_USAGE);
    EXPECT_EQ(LastLine(), R"({"ok":false,"command":"upgrade","address":"192.168.1.50",)"
                          R"("error":"Failed to open file ')" +
                              missing + "'\",\"code\":\"bad-file\",\"schema\":1}");
    // Neither refusal sent anything.
    EXPECT_TRUE(Sent().empty());
}

TEST_F(UpgradeTest, RefusedImageAndWrongPasswordFail) {
    auto settings = sim::StandardSettings(APPLIANCE);
    // The appliance stores the digest of "secret", and the run reads the password from
    // OSTREL_PASSWORD in the variables it is given.
    settings.record.Password = PasswordDigest("secret");
    AddAppliance(APPLIANCE, settings);
    variables["OSTREL_PASSWORD"] = "secret";
    EXPECT_EQ(Run({"--json", "upgrade", APPLIANCE, WriteImage(V3_0_2_0)}), cli::EXIT_FAILED);
    EXPECT_THAT(LastLine(),
                StartsWith(R"({"ok":false,"command":"upgrade","address":"192.168.1.50",)"
                           R"("result":"failed",)"));
    EXPECT_THAT(
        LastLine(),
        HasSubstr(
            R"("error":"Cannot replace the current Tavrolin (V5.2.0.17) with V3.0.2.0","code":"refused","schema":1})"));
    // The downgrade is refused before any erase.
    EXPECT_EQ(SentCount(CMD_ERASE_FLASH), 0);

    variables["OSTREL_PASSWORD"] = "wrong";
    EXPECT_EQ(Run({"--json", "upgrade", APPLIANCE, WriteImage(V5_2_0_17)}), cli::EXIT_FAILED);
    EXPECT_EQ(LastLine(), R"({"ok":false,"command":"upgrade","address":"192.168.1.50",)"
                          R"("error":"Invalid password","code":"bad-password","schema":1})");
}

TEST_F(UpgradeTest, CtrlCStopsTheCurrentStageAndSaysWhatIsLeft) {
    StartAppliance();
    // On the first write block, while no interrupt is pending, it interrupts and waits. The check
    // on `interrupted` keeps later write blocks from interrupting again.
    atSend = [this](uint16_t command) {
        if (command == CMD_WRITE_BLOCK && interrupted.load() == 0) {
            InterruptAndWait();
        }
    };
    EXPECT_EQ(Run({"--json", "upgrade", APPLIANCE, WriteImage(V5_2_0_20)}), cli::EXIT_FAILED);
    EXPECT_THAT(LastLine(), HasSubstr(R"("result":"cancelled")"));
    EXPECT_THAT(
        LastLine(),
        HasSubstr(
            R"("error":"Interrupted: the flash is erased or partly written and the )"
            R"(appliance runs its flash loader: run the upgrade again","code":"cancelled","schema":1})"));
    // The writing stopped with the page in flight; nothing after it was sent.
    EXPECT_LT(SentCount(CMD_WRITE_BLOCK), 3);
    // Nor was there a validate command, so the stages after writing were skipped, leaving the
    // flash loader running as the error says.
    EXPECT_EQ(SentCount(CMD_VALIDATE), 0);
}

}  // namespace
}  // namespace ostrel::clitest
