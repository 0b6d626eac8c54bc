#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "CliFixture.h"
#include "cli/BatchJournal.h"
#include "firmware/BfuWriter.h"
#include "firmware/Firmware.h"
#include "link/Frame.h"
#include "link/Sha.h"
#include "platform/ScriptedPrompter.h"

namespace ostrel::clitest {
namespace {

using ::testing::HasSubstr;
using Lines = std::vector<std::string>;

constexpr uint32_t V5_2_0_20 = 0x05020014;

class BatchTest : public CliTest {
  protected:
    BatchTest() {
        // The firmware table's file for a 5.2 appliance without "Core1".
        ScriptedPrompter quiet;
        CFirmware image(quiet);
        image.Version = V5_2_0_20;
        std::vector<uint8_t> bytes(1024, 0x5A);
        image.AddData(0x10000, bytes.data(), 1024);
        image.AddData(0x10400, bytes.data(), 1024);
        std::filesystem::create_directories(folder / "v5_0");
        EXPECT_TRUE(WriteFileBytes(folder / "v5_0" / "OstrelCXM_C0.bfu", MakeBfu(image, 0)));
    }
    void Appliances(const std::vector<std::string>& addresses) {
        for (const auto& address : addresses) {
            auto settings = sim::StandardSettings(address);
            settings.nextFirmwareVersion = "5.2.0.20";
            AddAppliance(address, settings);
        }
    }
    std::string Script(const Lines& lines) {
        std::string text;
        for (const auto& line : lines) {
            text += line + "\n";
        }
        return WriteFile("script.txt", text).string();
    }
    Lines FileLines(const std::string& name) {
        std::ifstream in(folder / name);
        Lines lines;
        for (std::string line; std::getline(in, line);) {
            lines.push_back(line);
        }
        return lines;
    }
    std::map<std::string, int> ErasesByAppliance() {
        std::map<std::string, int> erases;
        for (const auto& s : network.SentLog()) {
            if (testsupport::CommandOf(s.datagram.data.data(),
                                       static_cast<int>(s.datagram.data.size())) ==
                CMD_ERASE_FLASH) {
                ++erases[s.datagram.destinationAddress];
            }
        }
        return erases;
    }
};

TEST_F(BatchTest, WorksThroughTheScriptWithTheWindowsLogLines) {
    Appliances({"192.168.1.50"});
    auto guarded = sim::StandardSettings("192.168.1.51");
    guarded.record.Password = PasswordDigest("secret");
    AddAppliance("192.168.1.51", guarded);
    auto script =
        Script({"Lab batch", "192.168.1.50", "192.168.1.51 pass word", "", "192.168.1.52"});
    EXPECT_EQ(Run({"--json", "batch", script}), cli::EXIT_UNITS_FAILED);
    EXPECT_EQ(FileLines("BatchLog.txt"),
              (Lines{"Lab batch", "192.168.1.50", "Success", "192.168.1.51", "Invalid password", "",
                     "192.168.1.52", "Failed To Connect To Ostrel device - Retrying..",
                     "Failed To Connect To Ostrel device - Retrying..",
                     "Failed To Connect To Ostrel device", "End of batch file"}));
    EXPECT_EQ(
        LastLine(),
        R"({"ok":false,"command":"batch","success":1,"failed":2,"skipped":0,"cancelled":0,)"
        R"("doneEarlier":0,"units":[{"line":2,"address":"192.168.1.50","result":"success"},)"
        R"({"line":3,"address":"192.168.1.51","result":"failed"},)"
        R"({"line":5,"address":"192.168.1.52","result":"failed"}],"error":"2 unit(s) failed"})");

    // Run again: the installed version is skipped, as the window does by default.
    EXPECT_EQ(Run({"batch", script}), cli::EXIT_UNITS_FAILED);
    EXPECT_THAT(Out(), HasSubstr("192.168.1.50\nSkipped\n"));
}

TEST_F(BatchTest, AnInterruptedBatchResumesWithOnlyTheRest) {
    Appliances({"192.168.1.50", "192.168.1.51", "192.168.1.52"});
    auto script = Script({"192.168.1.50", "192.168.1.51", "192.168.1.52"});
    auto journal = (folder / "journal.jsonl").string();
    int boots = 0;
    atSend = [&](uint16_t command) {
        if (command == CMD_BOOT_LOADER && ++boots == 2) {
            InterruptAndWait();
        }
    };
    EXPECT_EQ(Run({"--json", "batch", script, "--journal", journal}), cli::EXIT_FAILED);
    EXPECT_THAT(LastLine(),
                HasSubstr(R"("units":[{"line":1,"address":"192.168.1.50","result":"success"},)"
                          R"({"line":2,"address":"192.168.1.51","result":"cancelled"}])"));
    const Lines events = FileLines("journal.jsonl");
    ASSERT_EQ(events.size(), 5u);
    EXPECT_THAT(events[0], HasSubstr(R"({"event":"batch","script":")"));
    EXPECT_EQ(events[1], R"({"event":"start","line":1,"address":"192.168.1.50"})");
    EXPECT_EQ(events[2], R"({"event":"done","line":1,"address":"192.168.1.50","result":"success",)"
                         R"("log":["Success"]})");
    EXPECT_EQ(events[3], R"({"event":"start","line":2,"address":"192.168.1.51"})");
    EXPECT_THAT(events[4], HasSubstr(R"("result":"cancelled")"));

    atSend = nullptr;
    interrupted.store(0);
    ClearSent();
    EXPECT_EQ(Run({"--json", "batch", script, "--journal", journal, "--resume"}), cli::EXIT_DONE);
    EXPECT_THAT(LastLine(),
                HasSubstr(R"("units":[{"line":1,"address":"192.168.1.50","result":"done-earlier"},)"
                          R"({"line":2,"address":"192.168.1.51","result":"success"},)"
                          R"({"line":3,"address":"192.168.1.52","result":"success"}])"));
    EXPECT_EQ(ErasesByAppliance(),
              (std::map<std::string, int>{{"192.168.1.51", 1}, {"192.168.1.52", 1}}));
}

TEST_F(BatchTest, DryRunLogsInAndReportsWithoutChangingAnything) {
    Appliances({"192.168.1.50"});
    auto settings = sim::StandardSettings("192.168.1.51");
    settings.identity.FirmwareVersion = "5.2.0.20";
    AddAppliance("192.168.1.51", settings);
    auto script = Script({"192.168.1.50", "192.168.1.51", "192.168.1.52"});
    EXPECT_EQ(Run({"--json", "batch", script, "--dry-run"}), cli::EXIT_DONE);
    const std::string file = (folder / "v5_0" / "OstrelCXM_C0.bfu").string();
    EXPECT_EQ(
        LastLine(),
        R"({"ok":true,"command":"batch","dryRun":true,"units":[)"
        R"({"line":1,"address":"192.168.1.50","result":"upgrade","plan":"V5.2.0.17 -> V5.2.0.20 from )" +
            file +
            R"("},{"line":2,"address":"192.168.1.51","result":"skip","plan":"V5.2.0.20 is installed"},)"
            R"({"line":3,"address":"192.168.1.52","result":"refused","plan":"Failed To Connect To Ostrel device"}]})");
    for (uint16_t command : Sent()) {
        EXPECT_EQ(command, CMD_LOGIN) << "only logins are sent in a dry run";
    }
    EXPECT_FALSE(std::filesystem::exists(folder / "BatchLog.txt"));
}

TEST_F(BatchTest, TabsSeparateThePasswordWhichNoOutputShows) {
    auto guarded = sim::StandardSettings("192.168.1.50");
    guarded.nextFirmwareVersion = "5.2.0.20";
    guarded.record.Password = PasswordDigest("Hidden-pw7");
    AddAppliance("192.168.1.50", guarded);
    Appliances({"192.168.1.51"});
    // Saved by a Windows editor: a byte-order mark before the first line.
    auto script = WriteFile("script.txt",
                            "\xEF\xBB\xBF"
                            "192.168.1.50\tHidden-pw7\r\n192.168.1.51 \t\r\n")
                      .string();
    auto journal = (folder / "journal.jsonl").string();
    EXPECT_EQ(Run({"--json", "batch", script, "--journal", journal}), cli::EXIT_DONE);
    EXPECT_EQ(FileLines("BatchLog.txt"),
              (Lines{"192.168.1.50", "Success", "192.168.1.51", "Success", "End of batch file"}));
    EXPECT_THAT(LastLine(), HasSubstr(R"("units":[{"line":1,"address":"192.168.1.50",)"
                                      R"("result":"success"},)"));
    std::string everything = Out() + Err();
    for (const auto& line : FileLines("BatchLog.txt")) {
        everything += line + "\n";
    }
    for (const auto& line : FileLines("journal.jsonl")) {
        everything += line + "\n";
    }
    EXPECT_EQ(everything.find("Hidden-pw7"), std::string::npos) << everything;
    EXPECT_EQ(ErasesByAppliance(),
              (std::map<std::string, int>{{"192.168.1.50", 1}, {"192.168.1.51", 1}}));
}

TEST_F(BatchTest, AWindowsScriptGivesValidJsonAndItsRemarkAsWritten) {
    Appliances({"192.168.1.50", "192.168.1.51"});
    // Saved as "ANSI": a Latin-1 remark.
    auto script = WriteFile("script.txt", "B\xFCro M\xFCller\r\n192.168.1.50\r\n").string();
    EXPECT_EQ(Run({"--json", "batch", script, "--parallel", "2"}), cli::EXIT_DONE);
    EXPECT_EQ(FileLines("BatchLog.txt").front(), "B\xC3\xBCro M\xC3\xBCller");
    EXPECT_THAT(Out(), HasSubstr("{\"event\":\"log\",\"line\":\"B\xC3\xBCro M\xC3\xBCller\"}"));
    // A no-break space glued to an address makes it no address: refused whole.
    script = WriteFile("script.txt", "B\xFCro\r\n192.168.1.51\xA0\r\n").string();
    EXPECT_EQ(Run({"--json", "batch", script}), cli::EXIT_USAGE);
    EXPECT_THAT(LastLine(), HasSubstr("line 2"));
    for (const auto& line : OutLines()) {
        EXPECT_TRUE(nlohmann::json::accept(line)) << line;
    }
    EXPECT_EQ(ErasesByAppliance(), (std::map<std::string, int>{{"192.168.1.50", 1}}));
}

TEST_F(BatchTest, AScriptNamingAnApplianceTwiceIsRefusedBeforeAnyUnitStarts) {
    Appliances({"192.168.1.50", "192.168.1.51"});
    auto script = Script({"192.168.1.50", "192.168.1.51", "Again:", "192.168.1.50 secret"});
    const std::string refused =
        R"({"ok":false,"command":"batch","error":"line 4: 192.168.1.50 is also on line 1"})";
    EXPECT_EQ(Run({"--json", "batch", script, "--parallel", "2"}), cli::EXIT_USAGE);
    EXPECT_EQ(LastLine(), refused);
    EXPECT_EQ(Run({"--json", "batch", script, "--dry-run"}), cli::EXIT_USAGE);
    EXPECT_EQ(LastLine(), refused);
    EXPECT_TRUE(Sent().empty());
    EXPECT_FALSE(std::filesystem::exists(folder / "BatchLog.txt"));
}

TEST_F(BatchTest, ATerminationWhileTwoUnitsWriteStopsBothInTheLoaderForResume) {
    Appliances({"192.168.1.50", "192.168.1.51", "192.168.1.52"});
    auto script = Script({"192.168.1.50", "192.168.1.51", "192.168.1.52"});
    auto journal = (folder / "journal.jsonl").string();
    // Each unit's engine writes from a thread of its own: both are held at
    // their first block until the termination (SIGTERM sets the same flag as
    // Ctrl+C) has reached both engines as stop requests.
    std::mutex mutex;
    std::set<std::thread::id> writers;
    atSend = [&](uint16_t command) {
        if (command != CMD_WRITE_BLOCK) {
            return;
        }
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (!writers.insert(std::this_thread::get_id()).second) {
                return;
            }
            if (writers.size() == 2) {
                interrupted.fetch_add(1);
            }
        }
        for (int i = 0; i < 10000 && stopsRequested.load() < 2; ++i) {
            watchClock.Sleep(1);  // a guard only
        }
    };
    EXPECT_EQ(Run({"--json", "batch", script, "--parallel", "2", "--journal", journal}),
              cli::EXIT_FAILED);
    EXPECT_EQ(writers.size(), 2u);
    EXPECT_THAT(LastLine(), HasSubstr(R"("success":0,"failed":0,"skipped":0,"cancelled":2,)"));
    for (const char* address : {"192.168.1.50", "192.168.1.51"}) {
        SCOPED_TRACE(address);
        const auto& model = appliances[address]->Model();
        const bool programmed = model.GetIdentity().FirmwareVersion == "5.2.0.20" &&
                                model.ApplicationValid() && !model.InFlashLoader();
        EXPECT_TRUE(programmed || model.InFlashLoader());
    }
    Lines events = FileLines("journal.jsonl");
    int cancelled = 0;
    for (const auto& event : events) {
        EXPECT_THAT(event, ::testing::Not(HasSubstr(R"("result":"success")")));
        cancelled += event.find(R"("result":"cancelled")") != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(cancelled, 2);
    EXPECT_EQ(appliances["192.168.1.52"]->Model().RequestCount(CMD_LOGIN), 0);

    atSend = nullptr;
    interrupted.store(0);
    // One unit at a time now: a single engine drives the virtual clock.
    EXPECT_EQ(Run({"--json", "batch", script, "--journal", journal, "--resume"}), cli::EXIT_DONE);
    EXPECT_THAT(LastLine(), HasSubstr(R"("success":3,"failed":0,"skipped":0,"cancelled":0,)"))
        << Out();
    for (const auto& [address, appliance] : appliances) {
        SCOPED_TRACE(address);
        EXPECT_EQ(appliance->Model().GetIdentity().FirmwareVersion, "5.2.0.20");
        EXPECT_FALSE(appliance->Model().InFlashLoader());
    }
}

TEST_F(BatchTest, OnlyWholeDoneLinesOfTheJournalCountAsDone) {
    const auto journal = WriteFile(
        "journal.jsonl",
        "{\"event\":\"done\",\"line\":1,\"address\":\"192.168.1.50\",\"result\":\"success\"}\n"
        // Past INT_MAX: must not wrap onto line 1.
        "{\"event\":\"done\",\"line\":4294967297,\"address\":\"192.168.1.50\","
        "\"result\":\"success\"}\n"
        "{\"event\":\"done\",\"line\":2,\"address\":7,\"result\":\"success\"}\n"
        "{\"event\":5,\"line\":3,\"address\":\"192.168.1.52\",\"result\":\"success\"}\n"
        "{\"event\":\"done\",\"line\":4,\"address\":\"192.168.1.53\",\"result\":[1]}\n"
        "{\"event\":\"done\",\"line\":5.0,\"address\":\"192.168.1.54\",\"result\":\"skipped\"}\n"
        "{\"event\":\"done\",\"line\":6,\"address\":\"192.168.1.55\",\"result\":\"skip");
    EXPECT_EQ(cli::BatchJournal::DoneUnits(journal.string()),
              (std::set<std::pair<int, std::string>>{{1, "192.168.1.50"}}));
}

TEST_F(BatchTest, BadInputIsUsageError) {
    EXPECT_EQ(Run({"--json", "batch", (folder / "none.txt").string()}), cli::EXIT_USAGE);
    EXPECT_THAT(LastLine(), HasSubstr(R"("error":"cannot read ')"));
    auto script = Script({"192.168.1.50"});
    EXPECT_EQ(Run({"--json", "batch", script, "--parallel", "0"}), cli::EXIT_USAGE);
    EXPECT_EQ(
        LastLine(),
        R"({"ok":false,"command":"batch","error":"--parallel needs a number from 1 to 256"})");
    EXPECT_EQ(Run({"--json", "batch", script, "--resume"}), cli::EXIT_USAGE);
    EXPECT_EQ(LastLine(),
              R"({"ok":false,"command":"batch","error":"--resume needs --journal FILE"})");
    EXPECT_TRUE(Sent().empty());
}

}  // namespace
}  // namespace ostrel::clitest
