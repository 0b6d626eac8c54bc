#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

#include "CliFixture.h"
#include "app/BatchJournal.h"
#include "app/ChangeHistory.h"
#include "app/Sha256.h"
#include "config/TempFolder.h"
#include "firmware/BfuWriter.h"
#include "firmware/Firmware.h"
#include "link/Frame.h"
#include "link/Sha.h"
#include "platform/MacAddressText.h"
#include "platform/ScriptedPrompter.h"
#include "support/FileSizeLimit.h"
#include "support/FirmwareVersions.h"

namespace ostrel::clitest {
namespace {

using ::testing::HasSubstr;
using Lines = std::vector<std::string>;
using test::ReadBytes;

using testsupport::V5_2_0_20;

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
    // Puts a newline after every line, the last included, and writes the text to script.txt,
    // returning its path; a test that needs a second script at once writes it under another name
    // itself.
    std::string Script(const Lines& lines) {
        std::string text;
        for (const auto& line : lines) {
            text += line + "\n";
        }
        return WriteFile("script.txt", text).string();
    }
    std::string FirmwarePath() const { return (folder / "v5_0" / "OstrelCXM_C0.bfu").string(); }
    // Hashes a file with app::FileSha256; a failed hash fails the calling test with the reason.
    // The hex it returns is what the journal and the history are compared against.
    static std::string FileSha(const std::string& path) {
        std::string hex;
        std::string reason;
        EXPECT_TRUE(app::FileSha256(path, hex, reason)) << reason;
        return hex;
    }
    // Reads a file of the test folder line by line; a missing file gives an empty list, because
    // the stream fails and getline reads nothing.
    Lines FileLines(const std::string& name) {
        std::ifstream in(folder / name);
        Lines lines;
        for (std::string line; std::getline(in, line);) {
            lines.push_back(line);
        }
        return lines;
    }
    // The journal's members for an appliance with the standard record.
    static std::string ApplianceMembers(const std::string& address) {
        const auto record = sim::StandardSettings(address).record;
        return R"("mac":")" + FormatMacAddress(record.MACAddress) + R"(","serial":")" +
               record.SerialNumber + R"(")";
    }
    // Reads history.jsonl from the state folder under the test folder and fails the test if any
    // line gave a warning, so every caller also checks that the file is wholly readable.
    std::vector<app::HistoryEntry> History() const {
        const auto reading =
            app::ChangeHistory(folder / "state" / "ostrel" / "history.jsonl").Read();
        EXPECT_TRUE(reading.Warnings.empty());
        return reading.Entries;
    }
    // The appliances the command line sent anything to since the last ClearSent.
    std::set<std::string> Contacted() const {
        const auto destinations = Destinations();
        // Copying into a set drops repeats, so an appliance that received many requests counts
        // once.
        return {destinations.begin(), destinations.end()};
    }
    // Appliances 192.168.1.50 and up, one script line each, the given lines
    // (1-based) failing their validation.
    std::string Fleet(int units, const std::set<int>& failing) {
        Lines lines;
        for (int line = 1; line <= units; ++line) {
            const std::string address = "192.168.1." + std::to_string(49 + line);
            auto settings = sim::StandardSettings(address);
            settings.nextFirmwareVersion = "5.2.0.20";
            // Only the chosen lines fail, and they fail at validation, after their image was
            // written, which gives the "validate" stage seen in
            // AFailedUnitsJournalAndJsonSayWhereAndWhy.
            settings.failValidation = failing.count(line) != 0;
            AddAppliance(address, settings);
            lines.push_back(address);
        }
        return Script(lines);
    }
    static std::set<std::string> Addresses(const std::set<int>& lines) {
        std::set<std::string> addresses;
        for (int line : lines) {
            addresses.insert("192.168.1." + std::to_string(49 + line));
        }
        return addresses;
    }
    // Counts erase-flash requests per destination over the whole sent log; a count of one per unit
    // shows each appliance was erased once, and a missing entry shows it got no erase at all.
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
    // The first line is a remark and the fourth is empty; .51 holds a password other than the one
    // the script gives, and .52 has no appliance, so two of the three units fail.
    auto script =
        Script({"Lab batch", "192.168.1.50", "192.168.1.51 pass word", "", "192.168.1.52"});
    EXPECT_EQ(Run({"--json", "batch", script}), cli::EXIT_UNITS_FAILED);
    // The remark and the empty line are copied into the log as they stand; an unanswered unit logs
    // two retry lines before its final failure, and the log still ends with End of batch file.
    EXPECT_EQ(FileLines("BatchLog.txt"),
              (Lines{"Lab batch", "192.168.1.50", "Success", "192.168.1.51", "Invalid password", "",
                     "192.168.1.52", "Failed To Connect To Ostrel device - Retrying..",
                     "Failed To Connect To Ostrel device - Retrying..",
                     "Failed To Connect To Ostrel device", "End of batch file"}));
    // Unit lines count every script line, remark and blank included, so the units report 2, 3 and
    // 5; failed units give EXIT_UNITS_FAILED and a units-failed code rather than a general
    // failure.
    EXPECT_EQ(LastLine(),
              R"({"ok":false,"command":"batch","success":1,"failed":2,"skipped":0,"cancelled":0,)"
              R"("doneEarlier":0,"units":[{"line":2,"address":"192.168.1.50","result":"success"},)"
              R"({"line":3,"address":"192.168.1.51","result":"failed","stage":"login",)"
              R"("error":"Invalid password","code":"bad-password"},)"
              R"({"line":5,"address":"192.168.1.52","result":"failed","stage":"login",)"
              R"("error":"Failed To Connect To Ostrel device","code":"no-answer"}],)"
              R"("error":"2 unit(s) failed","code":"units-failed","schema":1})");

    // Run again: the installed version is skipped, as the window does by default.
    EXPECT_EQ(Run({"batch", script}), cli::EXIT_UNITS_FAILED);
    EXPECT_THAT(Out(), HasSubstr("192.168.1.50\nSkipped\n"));
}

TEST_F(BatchTest, AnInterruptedBatchResumesWithOnlyTheRest) {
    Appliances({"192.168.1.50", "192.168.1.51", "192.168.1.52"});
    auto script = Script({"192.168.1.50", "192.168.1.51", "192.168.1.52"});
    auto journal = (folder / "journal.jsonl").string();
    int boots = 0;
    // The hook interrupts at the second boot-loader request, which belongs to the second unit
    // because units run one at a time here; .50 has finished, .51 is cancelled and .52 never
    // starts.
    atSend = [&](uint16_t command) {
        if (command == CMD_BOOT_LOADER && ++boots == 2) {
            InterruptAndWait();
        }
    };
    // An interrupted run exits with EXIT_FAILED, not EXIT_UNITS_FAILED, and lists only the units
    // that started.
    EXPECT_EQ(Run({"--json", "batch", script, "--journal", journal}), cli::EXIT_FAILED);
    EXPECT_THAT(LastLine(),
                HasSubstr(R"("units":[{"line":1,"address":"192.168.1.50","result":"success"},)"
                          R"({"line":2,"address":"192.168.1.51","result":"cancelled"}])"));
    const Lines events = FileLines("journal.jsonl");
    ASSERT_EQ(events.size(), 5u);
    EXPECT_EQ(events[0], R"({"event":"batch","script":")" +
                             std::filesystem::weakly_canonical(script).string() +
                             R"(","scriptSha256":")" + FileSha(script) + R"(","parallel":1})");
    // Every start and done event carries the firmware path as given, its hash and the version the
    // batch read, which lets a later resume tell whether the file changed.
    const std::string firmware = R"("firmware":")" + FirmwarePath() + R"(","firmwareSha256":")" +
                                 FileSha(FirmwarePath()) + R"(","firmwareVersion":"5.2.0.20")";
    EXPECT_EQ(events[1], R"({"event":"start","line":1,"address":"192.168.1.50",)" +
                             ApplianceMembers("192.168.1.50") + "," + firmware + "}");
    EXPECT_EQ(events[2],
              R"({"event":"done","line":1,"address":"192.168.1.50","result":"success",)" +
                  ApplianceMembers("192.168.1.50") + "," + firmware + R"(,"log":["Success"]})");
    EXPECT_EQ(events[3], R"({"event":"start","line":2,"address":"192.168.1.51",)" +
                             ApplianceMembers("192.168.1.51") + "," + firmware + "}");
    EXPECT_THAT(events[4], HasSubstr(R"("result":"cancelled")"));

    // The hook and the interrupt counter must be cleared, or the resumed run would be stopped
    // again; ClearSent makes ErasesByAppliance count only this run.
    atSend = nullptr;
    interrupted.store(0);
    ClearSent();
    EXPECT_EQ(Run({"--json", "batch", script, "--journal", journal, "--resume"}), cli::EXIT_DONE);
    EXPECT_THAT(LastLine(),
                HasSubstr(R"("units":[{"line":1,"address":"192.168.1.50","result":"done-earlier"},)"
                          R"({"line":2,"address":"192.168.1.51","result":"success"},)"
                          R"({"line":3,"address":"192.168.1.52","result":"success"}])"));
    // Only the cancelled unit and the one never started are erased; .50 is reported done-earlier
    // from the journal and gets no erase.
    EXPECT_EQ(ErasesByAppliance(),
              (std::map<std::string, int>{{"192.168.1.51", 1}, {"192.168.1.52", 1}}));
}

TEST_F(BatchTest, AUnitBackOnItsOldVersionFailsAndEveryUpgradeIsOnRecord) {
    Appliances({"192.168.1.50"});
    // It validates the image but restarts into the firmware it had.
    AddAppliance("192.168.1.51", sim::StandardSettings("192.168.1.51"));
    auto unread = sim::StandardSettings("192.168.1.52");
    unread.nextFirmwareVersion = "5.2.0.20";
    AddAppliance("192.168.1.52", unread);
    // Its record cannot be read: the unit goes on without MAC and serial.
    sim::CommandFaults refused;
    // Refusing GET_CONFIG 1000 times leaves no attempt that succeeds, so the unit is upgraded with
    // MAC and serial unknown.
    refused.nakFirst = 1000;
    appliances["192.168.1.52"]->Model().SetFaults(CMD_GET_CONFIG, refused);
    auto script = Script({"192.168.1.50", "192.168.1.51", "192.168.1.52", "192.168.1.53"});
    auto journal = (folder / "journal.jsonl").string();
    // One unit at a time: a single engine drives the virtual clock.
    EXPECT_EQ(Run({"--json", "batch", script, "--journal", journal}), cli::EXIT_UNITS_FAILED);
    // Units are listed as they end.
    const auto result = nlohmann::json::parse(LastLine());
    // Keyed by address because units are listed in the order they end, not in script order.
    std::map<std::string, nlohmann::json> units;
    for (const auto& unit : result["units"]) {
        units[unit["address"].get<std::string>()] = unit;
    }
    ASSERT_EQ(units.size(), 4u);
    EXPECT_EQ(units["192.168.1.51"],
              nlohmann::json::parse(
                  R"({"line":2,"address":"192.168.1.51","result":"failed","stage":"restart",)"
                  R"("error":"appliance reports V5.2.0.17 after restart",)"
                  R"("code":"version-mismatch"})"));
    EXPECT_EQ(units["192.168.1.50"]["result"], "success");
    EXPECT_EQ(units["192.168.1.52"]["result"], "success");
    const Lines log = FileLines("BatchLog.txt");
    // The log keeps each unit's lines together: its address, the reason, then Failed.
    const auto second = std::find(log.begin(), log.end(), "192.168.1.51");
    ASSERT_NE(second, log.end());
    EXPECT_EQ(Lines(second, second + 3),
              (Lines{"192.168.1.51", "appliance reports V5.2.0.17 after restart", "Failed"}));

    // The units that logged in carry their appliance in the journal; the
    // one that never answered does not.
    std::map<std::string, std::pair<std::string, std::string>> named;
    // mac and serial appear together or not at all; .52's done event holds them empty, and .53,
    // which never answered, has neither.
    for (const auto& line : FileLines("journal.jsonl")) {
        const auto event = nlohmann::json::parse(line);
        if (event["event"] != "done") {
            continue;
        }
        EXPECT_EQ(event.contains("mac"), event.contains("serial")) << line;
        if (event.contains("mac")) {
            named[event["address"]] = {event["mac"], event["serial"]};
        }
    }
    const auto record = [](const char* address) {
        const auto settings = sim::StandardSettings(address).record;
        return std::pair{FormatMacAddress(settings.MACAddress), settings.SerialNumber};
    };
    EXPECT_EQ(named, (std::map<std::string, std::pair<std::string, std::string>>{
                         {"192.168.1.50", record("192.168.1.50")},
                         {"192.168.1.51", record("192.168.1.51")},
                         {"192.168.1.52", {"", ""}}}));

    // One history line per unit that reached its appliance, as `ostrel
    // upgrade` writes it.
    std::map<std::string, app::HistoryEntry> history;
    // Each appliance gets at most one history line; .53 never reached its appliance, which leaves
    // three.
    for (const auto& entry : History()) {
        EXPECT_EQ(history.count(entry.Appliance), 0u) << entry.Appliance;
        history[entry.Appliance] = entry;
    }
    ASSERT_EQ(history.size(), 3u);
    const app::HistoryEntry& done = history["192.168.1.50"];
    EXPECT_EQ(done.Command, "upgrade");
    EXPECT_EQ(done.Mac, record("192.168.1.50").first);
    EXPECT_EQ(done.Serial, record("192.168.1.50").second);
    EXPECT_EQ(done.File, FirmwarePath());
    EXPECT_EQ(done.FileSha256, FileSha(FirmwarePath()));
    // VersionBefore and VersionAfter carry the V prefix the appliance reports.
    EXPECT_EQ(done.VersionBefore, "V5.2.0.17");
    EXPECT_EQ(done.VersionAfter, "V5.2.0.20");
    EXPECT_EQ(done.Outcome, "complete");
    EXPECT_EQ(done.Reason, "version V5.2.0.20 confirmed");
    const app::HistoryEntry& old = history["192.168.1.51"];
    EXPECT_EQ(old.VersionAfter, "V5.2.0.17");
    EXPECT_EQ(old.Outcome, "failed");
    EXPECT_EQ(old.Reason, "appliance reports V5.2.0.17 after restart");
    // An unknown MAC does not keep the unit from a history line, and its upgrade is still
    // complete.
    EXPECT_EQ(history["192.168.1.52"].Mac, "");
    EXPECT_EQ(history["192.168.1.52"].Outcome, "complete");

    // Units skipped as installed changed nothing and add no line.
    EXPECT_EQ(Run({"batch", script}), cli::EXIT_UNITS_FAILED);
    // On the rerun .50 and .52 are skipped and .53 fails to connect, none of which adds a line, so
    // only .51's renewed attempt makes the fourth.
    EXPECT_EQ(History().size(), 4u) << "only the unit on its old version was upgraded again";
}

// The batch reads and judges its firmware once, before the first unit: each
// unit's plan (the version rules) and its history line are about those
// bytes, which the engine programs, not about what the file holds by the
// time the unit logs in.
TEST_F(BatchTest, AUnitIsPlannedAndRecordedWithTheBytesTheBatchRead) {
    Appliances({"192.168.1.50"});
    const std::string readSha = FileSha(FirmwarePath());
    atSend = [&](uint16_t command) {
        if (command == CMD_LOGIN) {
            // An older image, which the version rules would refuse.
            ScriptedPrompter quiet;
            CFirmware older(quiet);
            older.Version = testsupport::V3_0_2_0;
            std::vector<uint8_t> bytes(1024, 0x33);
            older.AddData(0x10000, bytes.data(), 1024);
            WriteFileBytes(FirmwarePath(), MakeBfu(older, 0));
        }
    };
    EXPECT_EQ(Run({"batch", Script({"192.168.1.50"})}), cli::EXIT_DONE);
    // Confirms the rewrite took place; without it the hash comparison below would prove nothing.
    ASSERT_NE(FileSha(FirmwarePath()), readSha);
    const auto history = History();
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0].Outcome, "complete");
    EXPECT_EQ(history[0].FileSha256, readSha);
    EXPECT_EQ(history[0].VersionAfter, "V5.2.0.20");
}

TEST_F(BatchTest, AUnitIsOnRecordBeforeTheNextOneStarts) {
    Appliances({"192.168.1.50", "192.168.1.51"});
    auto script = Script({"192.168.1.50", "192.168.1.51"});
    // Were the process killed as the second unit erases its flash, the
    // first would be on record already.
    std::optional<size_t> recordedAtSecondErase;
    int erases = 0;
    // Each unit erases once, so the second erase is the second unit's; the history must already
    // hold one line at that moment, the first unit's.
    atSend = [&](uint16_t command) {
        if (command == CMD_ERASE_FLASH && ++erases == 2) {
            recordedAtSecondErase = FileLines("state/ostrel/history.jsonl").size();
        }
    };
    EXPECT_EQ(Run({"batch", script}), cli::EXIT_DONE);
    EXPECT_EQ(recordedAtSecondErase, std::optional<size_t>(1));
    EXPECT_EQ(History().size(), 2u);
}

TEST_F(BatchTest, AHistoryThatCannotBeWrittenIsAWarningOnly) {
    Appliances({"192.168.1.50", "192.168.1.51"});
    // A file where the history's folder should be.
    WriteFile("state", "not a folder");
    auto script = Script({"192.168.1.50", "192.168.1.51"});
    // A history that cannot be written changes neither the exit code nor the counts.
    EXPECT_EQ(Run({"--json", "batch", script}), cli::EXIT_DONE);
    EXPECT_THAT(LastLine(), HasSubstr(R"("success":2,"failed":0)"));
    const Lines log = FileLines("BatchLog.txt");
    // Seven lines: for each of the two units its address, the warning and Success, then End of
    // batch file; the warning sits between the address and its result.
    ASSERT_EQ(log.size(), 7u);
    EXPECT_THAT(log[1], HasSubstr("warning: cannot write the history"));
    EXPECT_EQ(log[2], "Success");
}

TEST_F(BatchTest, AFailedCanaryHaltsBeforeAnyOtherUnitIsContacted) {
    const std::string script = Fleet(5, {2});
    auto journal = (folder / "journal.jsonl").string();
    // All five at once, but the other three wait for the two canaries.
    EXPECT_EQ(
        Run({"--json", "batch", script, "--canary", "2", "--parallel", "5", "--journal", journal}),
        cli::EXIT_HALTED);
    // Although --parallel 5 could start all five, only the two canaries are contacted; the failure
    // limit inside the canaries is 0, so the one failure halts the batch.
    EXPECT_EQ(Contacted(), Addresses({1, 2}));
    const auto result = nlohmann::json::parse(LastLine());
    EXPECT_EQ(result["ok"], false);
    EXPECT_EQ(result["code"], "halted");
    EXPECT_EQ(result["error"], "halted after 1 failures (limit 0 in the 2 canary units)");
    EXPECT_EQ(result["success"], 1);
    EXPECT_EQ(result["failed"], 1);
    EXPECT_EQ(FileLines("BatchLog.txt").back(),
              "Batch halted after 1 failures (limit 0 in the 2 canary units)");
    // The halt is the journal's last event and carries the same numbers as the JSON.
    EXPECT_EQ(FileLines("journal.jsonl").back(),
              R"({"event":"halt","failed":1,"limit":0,"canary":2,)"
              R"json("error":"halted after 1 failures (limit 0 in the 2 canary units)"})json");

    // Canaries that pass let the rest through.
    appliances["192.168.1.51"]->Model().SetFailValidation(false);
    ClearSent();
    EXPECT_EQ(Run({"--json", "batch", script, "--canary", "2", "--parallel", "5", "--journal",
                   journal, "--resume"}),
              cli::EXIT_DONE);
    EXPECT_EQ(Contacted(), Addresses({2, 3, 4, 5}));
    EXPECT_THAT(LastLine(), HasSubstr(R"("success":4,"failed":0,"skipped":0,"cancelled":0,)"
                                      R"("doneEarlier":1,)"));
}

struct HaltCase {
    const char* name;
    // The --max-failures argument as typed: a count or a percentage.
    const char* limit;
    int units;
    // Script lines whose appliance fails validation.
    std::set<int> failing;
    int haltedAfter;  // the line of the last unit started
    // The expected error text, which the log shows after "Batch ".
    const char* error;
};

// Uses the case's name as the test name's parameter suffix.
std::string HaltCaseName(const ::testing::TestParamInfo<HaltCase>& info) {
    return info.param.name;
}

class BatchHaltTest : public BatchTest, public ::testing::WithParamInterface<HaltCase> {};

TEST_P(BatchHaltTest, HaltsAtTheRightUnitAndResumesWithTheRest) {
    const HaltCase& c = GetParam();
    const std::string script = Fleet(c.units, c.failing);
    auto journal = (folder / "journal.jsonl").string();
    EXPECT_EQ(Run({"--json", "batch", script, "--max-failures", c.limit, "--journal", journal}),
              cli::EXIT_HALTED);
    std::set<int> started;
    for (int line = 1; line <= c.haltedAfter; ++line) {
        started.insert(line);
    }
    EXPECT_EQ(Contacted(), Addresses(started));
    const auto result = nlohmann::json::parse(LastLine());
    EXPECT_EQ(result["code"], "halted");
    EXPECT_EQ(result["error"], c.error);
    // The units list holds only the units that started: haltedAfter entries.
    EXPECT_EQ(result["units"].size(), static_cast<size_t>(c.haltedAfter));
    EXPECT_EQ(FileLines("BatchLog.txt").back(), std::string("Batch ") + c.error);

    // With the failing appliances fixed, --resume runs every unit not done:
    // the failed ones and those never started.
    std::set<int> notDone;
    for (int line = 1; line <= c.units; ++line) {
        const bool failed = c.failing.count(line) != 0;
        if (failed) {
            // Lets the failing appliance validate so that the resumed run succeeds.
            appliances[*Addresses({line}).begin()]->Model().SetFailValidation(false);
        }
        if (failed || line > c.haltedAfter) {
            notDone.insert(line);
        }
    }
    ClearSent();
    EXPECT_EQ(Run({"--json", "batch", script, "--max-failures", c.limit, "--journal", journal,
                   "--resume"}),
              cli::EXIT_DONE);
    EXPECT_EQ(Contacted(), Addresses(notDone));
    // Nothing fails this time and the log ends normally, so the halt is not repeated.
    EXPECT_THAT(LastLine(), HasSubstr(R"("failed":0,)"));
    EXPECT_EQ(FileLines("BatchLog.txt").back(), "End of batch file");
}

// Each case halts at the failure that first goes over the limit; haltedAfter is that failing line,
// since units run one after another.
INSTANTIATE_TEST_SUITE_P(
    Limits, BatchHaltTest,
    ::testing::Values(
        // More than 2 failed once the third has.
        HaltCase{"Count", "2", 10, {2, 4, 6, 8}, 6, "halted after 3 failures (limit 2)"},
        // 10% of 15 units, rounded down: 1.
        HaltCase{"Percent", "10%", 15, {2, 4, 6}, 4, "halted after 2 failures (limit 1)"}),
    HaltCaseName);

TEST_F(BatchTest, TheLastUnitsFailureLeavesNothingToHalt) {
    const std::string script = Fleet(2, {2});
    EXPECT_EQ(Run({"batch", script, "--max-failures", "0"}), cli::EXIT_UNITS_FAILED);
    EXPECT_EQ(FileLines("BatchLog.txt").back(), "End of batch file");
}

TEST_F(BatchTest, RetryFailedContactsOnlyTheFailedUnits) {
    const std::string script = Fleet(5, {2, 4});
    auto journal = (folder / "journal.jsonl").string();
    EXPECT_EQ(Run({"--json", "batch", script, "--journal", journal}), cli::EXIT_UNITS_FAILED);
    EXPECT_EQ(Contacted(), Addresses({1, 2, 3, 4, 5}));

    appliances["192.168.1.51"]->Model().SetFailValidation(false);
    ClearSent();
    EXPECT_EQ(Run({"--json", "batch", script, "--journal", journal, "--retry-failed"}),
              cli::EXIT_UNITS_FAILED);
    EXPECT_EQ(Contacted(), Addresses({2, 4}));
    EXPECT_THAT(LastLine(),
                HasSubstr(R"("units":[{"line":2,"address":"192.168.1.51","result":"success"},)"
                          R"({"line":4,"address":"192.168.1.53","result":"failed",)"));

    ClearSent();
    // Without a journal there is nothing to retry from: a usage error before anything is sent.
    EXPECT_EQ(Run({"--json", "batch", script, "--retry-failed"}), cli::EXIT_USAGE);
    EXPECT_EQ(
        LastLine(),
        R"({"ok":false,"command":"batch","error":"--retry-failed needs --journal FILE","code":"usage","schema":1})");
    EXPECT_TRUE(Sent().empty());
}

TEST_F(BatchTest, RetryFailedAfterAHaltLeavesTheUnitsNeverStarted) {
    const std::string script = Fleet(4, {2});
    auto journal = (folder / "journal.jsonl").string();
    EXPECT_EQ(Run({"batch", script, "--journal", journal, "--max-failures", "0"}),
              cli::EXIT_HALTED);
    EXPECT_EQ(Contacted(), Addresses({1, 2}));
    appliances["192.168.1.51"]->Model().SetFailValidation(false);
    ClearSent();
    EXPECT_EQ(Run({"batch", script, "--journal", journal, "--retry-failed"}), cli::EXIT_DONE);
    EXPECT_EQ(Contacted(), Addresses({2}));
    ClearSent();
    EXPECT_EQ(Run({"batch", script, "--journal", journal, "--resume"}), cli::EXIT_DONE);
    EXPECT_EQ(Contacted(), Addresses({3, 4}));
}

TEST_F(BatchTest, DryRunLogsInAndReportsWithoutChangingAnything) {
    Appliances({"192.168.1.50"});
    auto settings = sim::StandardSettings("192.168.1.51");
    settings.identity.FirmwareVersion = "5.2.0.20";
    AddAppliance("192.168.1.51", settings);
    auto script = Script({"192.168.1.50", "192.168.1.51", "192.168.1.52"});
    // As the real run would, a dry run with a unit that cannot be done fails.
    EXPECT_EQ(Run({"--json", "batch", script, "--dry-run"}), cli::EXIT_UNITS_FAILED);
    const std::string file = (folder / "v5_0" / "OstrelCXM_C0.bfu").string();
    // Each unit gets upgrade, skip or refused with a plan text; a refused unit also carries stage,
    // error and code, as a real failure would.
    EXPECT_EQ(
        LastLine(),
        R"({"ok":false,"command":"batch","dryRun":true,"units":[)"
        R"({"line":1,"address":"192.168.1.50","result":"upgrade","plan":"V5.2.0.17 -> V5.2.0.20 from )" +
            file +
            R"("},{"line":2,"address":"192.168.1.51","result":"skip","plan":"V5.2.0.20 is installed"},)"
            R"({"line":3,"address":"192.168.1.52","result":"refused","plan":"Failed To Connect To Ostrel device",)"
            R"("stage":"login","error":"Failed To Connect To Ostrel device","code":"no-answer"}],)"
            R"("error":"1 unit(s) would fail","code":"units-failed","schema":1})");
    // A dry run sends nothing but logins: no erase and no write reach any appliance.
    for (uint16_t command : Sent()) {
        EXPECT_EQ(command, CMD_LOGIN) << "only logins are sent in a dry run";
    }
    // A dry run creates no BatchLog.txt.
    EXPECT_FALSE(std::filesystem::exists(folder / "BatchLog.txt"));
}

TEST_F(BatchTest, TabsSeparateThePasswordWhichNoOutputShows) {
    auto guarded = sim::StandardSettings("192.168.1.50");
    guarded.nextFirmwareVersion = "5.2.0.20";
    // .50 accepts only the password the script gives after a tab.
    guarded.record.Password = PasswordDigest("Hidden-pw7");
    AddAppliance("192.168.1.50", guarded);
    Appliances({"192.168.1.51"});
    // Saved by a Windows editor: a byte-order mark before the first line.
    auto script = WriteFile("script.txt",
                            "\xEF\xBB\xBF"
                            "192.168.1.50\tHidden-pw7\r\n192.168.1.51 \t\r\n")
                      .string();
    auto journal = (folder / "journal.jsonl").string();
    // The byte-order mark, the CRLF endings and the space and tab trailing .51 must not end up in
    // an address or a password: both units succeed, .51 with none given.
    EXPECT_EQ(Run({"--json", "batch", script, "--journal", journal}), cli::EXIT_DONE);
    EXPECT_EQ(FileLines("BatchLog.txt"),
              (Lines{"192.168.1.50", "Success", "192.168.1.51", "Success", "End of batch file"}));
    EXPECT_THAT(LastLine(), HasSubstr(R"("units":[{"line":1,"address":"192.168.1.50",)"
                                      R"("result":"success"},)"));
    // Gathers stdout, stderr, the log and the journal, then checks the password appears in none of
    // them.
    std::string everything = Out() + Err();
    for (const auto& line : FileLines("BatchLog.txt")) {
        everything += line + "\n";
    }
    for (const auto& line : FileLines("journal.jsonl")) {
        everything += line + "\n";
    }
    EXPECT_EQ(everything.find("Hidden-pw7"), std::string::npos) << everything;
    // Both units were erased once each.
    EXPECT_EQ(ErasesByAppliance(),
              (std::map<std::string, int>{{"192.168.1.50", 1}, {"192.168.1.51", 1}}));
}

TEST_F(BatchTest, AWindowsScriptGivesValidJsonAndItsRemarkAsWritten) {
    Appliances({"192.168.1.50", "192.168.1.51"});
    // Saved as "ANSI": a Latin-1 remark.
    auto script = WriteFile("script.txt", "B\xFCro M\xFCller\r\n192.168.1.50\r\n").string();
    // --parallel 2 works with a single unit.
    EXPECT_EQ(Run({"--json", "batch", script, "--parallel", "2"}), cli::EXIT_DONE);
    // The remark comes out re-encoded, and the same in the log file and in the JSON log event.
    EXPECT_EQ(FileLines("BatchLog.txt").front(), "B\xC3\xBCro M\xC3\xBCller");
    EXPECT_THAT(Out(), HasSubstr("{\"event\":\"log\",\"line\":\"B\xC3\xBCro M\xC3\xBCller\"}"));
    // A no-break space glued to an address makes it no address: refused whole.
    script = WriteFile("script.txt", "B\xFCro\r\n192.168.1.51\xA0\r\n").string();
    EXPECT_EQ(Run({"--json", "batch", script}), cli::EXIT_USAGE);
    EXPECT_THAT(LastLine(), HasSubstr("line 2"));
    // Every output line still parses as JSON.
    for (const auto& line : OutLines()) {
        EXPECT_TRUE(nlohmann::json::accept(line)) << line;
    }
    EXPECT_EQ(ErasesByAppliance(), (std::map<std::string, int>{{"192.168.1.50", 1}}));
}

// A fleet of a thousand at once; the limit of open files is raised to fit.
TEST_F(BatchTest, AThousandUnitsSideBySideAreAccepted) {
    Lines addresses;
    std::map<std::string, int> erasedOnce;
    // Twenty appliances are enough to use --parallel at its upper bound; BadInputIsUsageError
    // shows 1000 is the largest value accepted.
    for (int unit = 0; unit < 20; ++unit) {
        addresses.push_back("192.168.1." + std::to_string(50 + unit));
        erasedOnce[addresses.back()] = 1;
    }
    Appliances(addresses);
    auto script = Script(addresses);
    EXPECT_EQ(Run({"--json", "batch", script, "--parallel", "1000"}), cli::EXIT_DONE) << Out();
    EXPECT_THAT(LastLine(), HasSubstr(R"("success":20,"failed":0,)"));
    // Each of the 20 was erased exactly once, with all of them run side by side.
    EXPECT_EQ(ErasesByAppliance(), erasedOnce);
}

TEST_F(BatchTest, AScriptNamingAnApplianceTwiceIsRefusedBeforeAnyUnitStarts) {
    Appliances({"192.168.1.50", "192.168.1.51"});
    auto script = Script({"192.168.1.50", "192.168.1.51", "Again:", "192.168.1.50 secret"});
    const std::string refused =
        R"({"ok":false,"command":"batch","error":"line 4: 192.168.1.50 is also on line 1",)"
        R"("code":"bad-file","schema":1})";
    // Refused the same way in parallel and dry runs, with nothing sent and no log created.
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
    // Thread ids of the engines that reached their first write block.
    std::set<std::thread::id> writers;
    atSend = [&](uint16_t command) {
        if (command != CMD_WRITE_BLOCK) {
            return;
        }
        {
            std::lock_guard<std::mutex> lock(mutex);
            // Only an engine's first block is held; later blocks from the same thread pass at
            // once.
            if (!writers.insert(std::this_thread::get_id()).second) {
                return;
            }
            // The second engine to arrive raises the interrupt, so the stop comes while both are
            // writing.
            if (writers.size() == 2) {
                interrupted.fetch_add(1);
            }
        }
        // The wait runs outside the lock so the other engine can register; it ends once both stop
        // requests have arrived, or after 10000 sleeps.
        for (int i = 0; i < 10000 && stopsRequested.load() < 2; ++i) {
            watchClock.Sleep(1);  // a guard only
        }
    };
    EXPECT_EQ(Run({"--json", "batch", script, "--parallel", "2", "--journal", journal}),
              cli::EXIT_FAILED);
    EXPECT_EQ(writers.size(), 2u);
    // Both running units are cancelled, and neither counts as a success or a failure.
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
    // .52 never started, not even a login.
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
    const app::JournalText text = app::ReadJournalText(
        "{\"event\":\"done\",\"line\":1,\"address\":\"192.168.1.50\",\"result\":\"success\"}\n"
        // Past INT_MAX: must not wrap onto line 1.
        "{\"event\":\"done\",\"line\":4294967297,\"address\":\"192.168.1.50\","
        "\"result\":\"success\"}\n"
        "{\"event\":\"done\",\"line\":2,\"address\":7,\"result\":\"success\"}\n"
        "{\"event\":5,\"line\":3,\"address\":\"192.168.1.52\",\"result\":\"success\"}\n"
        "{\"event\":\"done\",\"line\":4,\"address\":\"192.168.1.53\",\"result\":[1]}\n"
        "{\"event\":\"done\",\"line\":5.0,\"address\":\"192.168.1.54\",\"result\":\"skipped\"}\n"
        // The last "done" of a unit decides.
        "{\"event\":\"done\",\"line\":7,\"address\":\"192.168.1.56\",\"result\":\"success\"}\n"
        "{\"event\":\"done\",\"line\":7,\"address\":\"192.168.1.56\",\"result\":\"failed\"}\n"
        "{\"event\":\"done\",\"line\":6,\"address\":\"192.168.1.55\",\"result\":\"skip");
    std::set<std::pair<int, std::string>> done;
    for (const auto& unit : text.Done) {
        done.emplace(unit.Line, unit.Address);
    }
    EXPECT_EQ(done, (std::set<std::pair<int, std::string>>{{1, "192.168.1.50"}}));
    // The text has no batch header, so it reads as Foreign; the final line without its end sets
    // Cut.
    EXPECT_EQ(text.Kind, app::JournalText::Binding::Foreign);
    EXPECT_TRUE(text.Cut);
}

TEST_F(BatchTest, AResumeUpgradesAgainWhenTheFirmwareFileChanged) {
    Appliances({"192.168.1.50", "192.168.1.51"});
    auto script = Script({"192.168.1.50", "192.168.1.51"});
    auto journal = (folder / "journal.jsonl").string();
    // The first run completes both units with the fixture's image.
    EXPECT_EQ(Run({"--json", "batch", script, "--journal", journal}), cli::EXIT_DONE);

    // Next month's firmware under the same name.
    ScriptedPrompter quiet;
    CFirmware image(quiet);
    image.Version = 0x0502001E;  // 5.2.0.30
    std::vector<uint8_t> bytes(1024, 0x3C);
    image.AddData(0x10000, bytes.data(), 1024);
    image.AddData(0x10400, bytes.data(), 1024);
    ASSERT_TRUE(WriteFileBytes(FirmwarePath(), MakeBfu(image, 0)));
    for (const auto& [address, appliance] : appliances) {
        appliance->Model().SetNextFirmwareVersion("5.2.0.30");
    }
    ClearSent();
    // The resume compares the file's hash with the journal's; since it changed, both done units
    // are run again and the output says why.
    EXPECT_EQ(Run({"--json", "batch", script, "--journal", journal, "--resume"}), cli::EXIT_DONE);
    EXPECT_THAT(LastLine(),
                HasSubstr(R"("units":[{"line":1,"address":"192.168.1.50","result":"success"},)"
                          R"({"line":2,"address":"192.168.1.51","result":"success"}])"));
    EXPECT_THAT(Out(), HasSubstr("its firmware file changed since an earlier run"));
    EXPECT_EQ(ErasesByAppliance(),
              (std::map<std::string, int>{{"192.168.1.50", 1}, {"192.168.1.51", 1}}));

    // With the file as it was done with, the units are done.
    ClearSent();
    EXPECT_EQ(Run({"--json", "batch", script, "--journal", journal, "--resume"}), cli::EXIT_DONE);
    EXPECT_THAT(LastLine(), HasSubstr(R"("doneEarlier":2,)"));
    // The second resume matches the hash the first resume recorded, so both units are done earlier
    // and nothing at all is sent.
    EXPECT_TRUE(Sent().empty());
}

TEST_F(BatchTest, AResumeWithAnotherScriptsJournalIsRefused) {
    Appliances({"192.168.1.50", "192.168.1.51"});
    auto first = Script({"192.168.1.50"});
    auto journal = (folder / "journal.jsonl").string();
    EXPECT_EQ(Run({"--json", "batch", first, "--journal", journal}), cli::EXIT_DONE);
    // A second script, under another path.
    const auto other = WriteFile("other.txt", "192.168.1.51\n").string();
    ClearSent();
    // The journal is bound to the first script with or without --resume, so a fresh run cannot
    // reuse it either.
    for (const bool resume : {true, false}) {
        std::vector<std::string> args = {"--json", "batch", other, "--journal", journal};
        if (resume) {
            args.push_back("--resume");
        }
        EXPECT_EQ(Run(args), cli::EXIT_USAGE);
        // The error names the canonical path of the script the journal belongs to.
        EXPECT_EQ(LastLine(), R"({"ok":false,"command":"batch","error":"the journal belongs to )" +
                                  std::filesystem::weakly_canonical(first).string() +
                                  R"(; use a new journal","code":"bad-file","schema":1})");
    }
    EXPECT_TRUE(Sent().empty());
}

struct RefusedJournal {
    const char* name;
    const char* journal;  // file name in the batch folder
    const char* content;  // the journal's text; null: no such file
    // Whether --resume is passed.
    bool resume;
    const char* error;  // "FOLDER" stands for the batch folder, "SHA" for the script's SHA-256
};

std::string JournalCaseName(const ::testing::TestParamInfo<RefusedJournal>& info) {
    return info.param.name;
}

class RefusedJournalTest : public BatchTest, public ::testing::WithParamInterface<RefusedJournal> {
  protected:
    // Replaces every FOLDER and then every SHA in the text. Stepping past each inserted value
    // keeps a value that contains its own key from being found again and looping forever.
    static std::string Filled(std::string text, const std::string& folderText,
                              const std::string& sha) {
        for (const auto& [key, value] : {std::pair<std::string, std::string>{"FOLDER", folderText},
                                         std::pair<std::string, std::string>{"SHA", sha}}) {
            for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at)) {
                text.replace(at, key.size(), value);
                at += value.size();
            }
        }
        return text;
    }
};

TEST_P(RefusedJournalTest, IsRefusedBeforeAnythingIsSentOrWritten) {
    const RefusedJournal& c = GetParam();
    Appliances({"192.168.1.50"});
    const std::string script = Script({"192.168.1.50"});
    // Journal contents name the script by its canonical path, as the command writes it.
    const std::string canonicalFolder = std::filesystem::weakly_canonical(folder).string();
    const std::string sha = FileSha(script);
    const std::string journal = (folder / c.journal).string();
    if (c.content != nullptr) {
        WriteFile(c.journal, Filled(c.content, canonicalFolder, sha));
    }
    // Snapshot of the journal, to show the refused runs leave it byte for byte as it was.
    const std::string before = ReadBytes(journal);
    std::vector<std::string> args = {"--json", "batch", script, "--journal", journal};
    if (c.resume) {
        args.push_back("--resume");
    }
    // The real run goes first; --dry-run is appended for the second, and both must be refused the
    // same way.
    for (const bool dryRun : {false, true}) {
        SCOPED_TRACE(dryRun ? "dry run" : "real run");
        if (dryRun) {
            args.push_back("--dry-run");
        }
        EXPECT_EQ(Run(args), cli::EXIT_USAGE);
        // In the expected error FOLDER is the folder as given, while in the journal contents it
        // was the canonical form.
        EXPECT_EQ(LastLine(), R"({"ok":false,"command":"batch","error":")" +
                                  Filled(c.error, folder.string(), sha) +
                                  R"(","code":"bad-file","schema":1})");
    }
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(ReadBytes(journal), before);
    // A refused run creates no journal where there was none.
    EXPECT_EQ(std::filesystem::exists(journal), c.content != nullptr);
}

// Six refusals: a resume with no journal file, a journal path equal to the script or to
// BatchLog.txt, a header whose script hash does not match, a header with no scriptSha256 member,
// and a file that is not JSON at all.
INSTANTIATE_TEST_SUITE_P(
    Journals, RefusedJournalTest,
    ::testing::Values(
        RefusedJournal{"ResumeWithoutTheJournal", "journal.jsonl", nullptr, true,
                       "the journal 'FOLDER/journal.jsonl' does not exist; leave out --resume to "
                       "start a new one"},
        RefusedJournal{"TheScriptItself", "script.txt", "192.168.1.50\n", false,
                       "the journal 'FOLDER/script.txt' is the batch script itself; name another "
                       "file"},
        RefusedJournal{"TheBatchLog", "BatchLog.txt", nullptr, false,
                       "the journal 'FOLDER/BatchLog.txt' is the batch's BatchLog.txt; name "
                       "another file"},
        RefusedJournal{"TheScriptBeforeItChanged", "journal.jsonl",
                       R"({"event":"batch","script":"FOLDER/script.txt","scriptSha256":"0123",)"
                       R"("parallel":1})"
                       "\n",
                       true,
                       "the journal belongs to FOLDER/script.txt as it was before it changed; use "
                       "a new journal"},
        RefusedJournal{"AnOlderVersionsJournal", "journal.jsonl",
                       R"({"event":"batch","script":"FOLDER/script.txt","parallel":1})"
                       "\n"
                       R"({"event":"done","line":1,"address":"192.168.1.50","result":"success"})"
                       "\n",
                       true,
                       "the journal 'FOLDER/journal.jsonl' was written by an older version; use "
                       "a new journal"},
        RefusedJournal{"NotAJournal", "journal.jsonl", "192.168.1.50 secret\n", false,
                       "the journal 'FOLDER/journal.jsonl' is not a batch journal; use a new "
                       "journal"}),
    JournalCaseName);

TEST_F(BatchTest, AJournalThatCannotBeWrittenStopsTheBatchBeforeTheNextUnit) {
    Appliances({"192.168.1.50", "192.168.1.51"});
    auto script = Script({"192.168.1.50", "192.168.1.51"});
    auto journal = (folder / "journal.jsonl").string();
    // The disk fills up while the first unit writes: its "done" is lost.
    testsupport::FileSizeLimit disk;
    atSend = [&](uint16_t command) {
        // At the first erase the size limit is set to the journal's current size, the header plus
        // the first start, so the first done event cannot be appended.
        if (command == CMD_ERASE_FLASH) {
            disk.Set(std::filesystem::file_size(journal));
        }
    };
    EXPECT_EQ(Run({"--json", "batch", script, "--journal", journal}), cli::EXIT_FAILED);
    // Unit 1 still reports success since its appliance was written, but the run ends with a file
    // error and starts no other unit.
    EXPECT_THAT(LastLine(),
                HasSubstr(R"("units":[{"line":1,"address":"192.168.1.50","result":"success"}],)"
                          R"("error":"cannot write the journal ')" +
                          journal +
                          R"(': File too large; no further unit was started",)"
                          R"("code":"file-error","schema":1})"));
    // .51 never got so much as a login.
    EXPECT_EQ(appliances["192.168.1.51"]->Model().RequestCount(CMD_LOGIN), 0);
    const Lines events = FileLines("journal.jsonl");
    ASSERT_EQ(events.size(), 2u);
    EXPECT_THAT(events[1], HasSubstr(R"({"event":"start","line":1,)"));
}

TEST_F(BatchTest, AJournalCutByACrashGoesOnWithAWholeLine) {
    Appliances({"192.168.1.50", "192.168.1.51"});
    auto script = Script({"192.168.1.50", "192.168.1.51"});
    auto journal = (folder / "journal.jsonl").string();
    EXPECT_EQ(Run({"--json", "batch", script, "--journal", journal}), cli::EXIT_DONE);
    // The crash came while the last "done" was written.
    std::string text = ReadBytes(journal);
    ASSERT_GT(text.size(), 20u);
    // The last line, the second unit's done event, is far longer than 20 bytes, so dropping 20
    // bytes cuts it short.
    text.resize(text.size() - 20);
    WriteFile("journal.jsonl", text);

    EXPECT_EQ(Run({"--json", "batch", script, "--journal", journal, "--resume"}), cli::EXIT_DONE);
    EXPECT_THAT(LastLine(),
                HasSubstr(R"("units":[{"line":1,"address":"192.168.1.50","result":"done-earlier"},)"
                          R"({"line":2,"address":"192.168.1.51","result":"skipped"}])"));
    const Lines lines = FileLines("journal.jsonl");
    int unreadable = 0;
    // Exactly one unreadable line remains, and the resumed run's batch header follows it on a line
    // of its own instead of being joined to the fragment.
    for (size_t i = 0; i < lines.size(); ++i) {
        if (!nlohmann::json::accept(lines[i])) {
            ++unreadable;
            ASSERT_LT(i + 1, lines.size());
            EXPECT_TRUE(nlohmann::json::accept(lines[i + 1])) << lines[i + 1];
            EXPECT_THAT(lines[i + 1], HasSubstr(R"({"event":"batch",)"));
        }
    }
    EXPECT_EQ(unreadable, 1);
}

TEST_F(BatchTest, AFailedUnitsJournalAndJsonSayWhereAndWhy) {
    auto failing = sim::StandardSettings("192.168.1.50");
    failing.failValidation = true;
    AddAppliance("192.168.1.50", failing);
    auto guarded = sim::StandardSettings("192.168.1.51");
    guarded.record.Password = PasswordDigest("secret");
    AddAppliance("192.168.1.51", guarded);
    auto unknown = sim::StandardSettings("192.168.1.52");
    unknown.identity.FirmwareVersion = "7.0.0.0";
    AddAppliance("192.168.1.52", unknown);
    auto script = Script({"192.168.1.50", "192.168.1.51", "192.168.1.52"});
    auto journal = (folder / "journal.jsonl").string();
    EXPECT_EQ(Run({"--json", "batch", script, "--journal", journal}), cli::EXIT_UNITS_FAILED);

    // Where, why, and the stable code decided from the unit's typed outcome.
    struct Failure {
        std::string stage;
        std::string error;
        std::string code;
    };
    // Validation failing after the write gives flash-failed, a wrong password fails at login, and
    // an unknown version is refused at planning.
    const std::map<std::string, Failure> expected = {
        {"192.168.1.50", {"validate", "Validation failed", "flash-failed"}},
        {"192.168.1.51", {"login", "Invalid password", "bad-password"}},
        {"192.168.1.52", {"plan", "no firmware file for its version", "refused"}}};
    const auto result = nlohmann::json::parse(LastLine());
    ASSERT_EQ(result["units"].size(), 3u);
    for (const auto& unit : result["units"]) {
        const Failure& failure = expected.at(unit["address"].get<std::string>());
        EXPECT_EQ(unit.value("stage", ""), failure.stage) << unit;
        EXPECT_EQ(unit.value("error", ""), failure.error) << unit;
        EXPECT_EQ(unit.value("code", ""), failure.code) << unit;
    }
    int done = 0;
    // Each journal done event carries the same stage, error and code as its JSON unit.
    for (const auto& line : FileLines("journal.jsonl")) {
        const auto event = nlohmann::json::parse(line);
        if (event["event"] != "done") {
            continue;
        }
        ++done;
        const Failure& failure = expected.at(event["address"].get<std::string>());
        EXPECT_EQ(event["result"], "failed");
        EXPECT_EQ(event.value("stage", ""), failure.stage) << line;
        EXPECT_EQ(event.value("error", ""), failure.error) << line;
        EXPECT_EQ(event.value("code", ""), failure.code) << line;
    }
    EXPECT_EQ(done, 3);
    // Every event of a unit names it; only the end of the script does not.
    const std::set<std::string> unitEvents = {"unit", "log", "progress", "message"};
    for (const auto& line : OutLines()) {
        const auto event = nlohmann::json::parse(line);
        // The End of batch file log event belongs to no unit, so it is the one allowed without an
        // address.
        if (event.contains("event") && unitEvents.count(event["event"].get<std::string>()) != 0 &&
            event.value("line", nlohmann::json()) != "End of batch file") {
            EXPECT_TRUE(event.contains("address")) << line;
        }
    }
    // A plan refusal adds no result line to BatchLog.txt: .52's address is followed straight by
    // End of batch file.
    EXPECT_EQ(FileLines("BatchLog.txt"),
              (Lines{"192.168.1.50", "Failed", "192.168.1.51", "Invalid password", "192.168.1.52",
                     "End of batch file"}));
}

TEST_F(BatchTest, ADryRunWithAMissingFirmwareFileFailsAsTheRealRunWould) {
    Appliances({"192.168.1.50"});
    // Without the firmware file the plan cannot read an image.
    std::filesystem::remove(FirmwarePath());
    auto script = Script({"192.168.1.50"});
    // The dry run reports the open failure at the plan stage with code bad-file; the real run
    // refuses the same unit and sends no erase.
    EXPECT_EQ(Run({"--json", "batch", script, "--dry-run"}), cli::EXIT_UNITS_FAILED);
    const std::string refused = "Failed to open file '" + FirmwarePath() + "'";
    EXPECT_EQ(LastLine(), R"({"ok":false,"command":"batch","dryRun":true,"units":[)"
                          R"({"line":1,"address":"192.168.1.50","result":"refused","plan":")" +
                              refused + R"(","stage":"plan","error":")" + refused +
                              R"(","code":"bad-file"}],"error":"1 unit(s) would fail",)"
                              R"("code":"units-failed","schema":1})");
    EXPECT_EQ(Run({"--json", "batch", script}), cli::EXIT_UNITS_FAILED);
    EXPECT_EQ(SentCount(CMD_ERASE_FLASH), 0);
}

TEST_F(BatchTest, BadInputIsUsageError) {
    // A script that cannot be read is a usage error.
    EXPECT_EQ(Run({"--json", "batch", (folder / "none.txt").string()}), cli::EXIT_USAGE);
    EXPECT_THAT(LastLine(), HasSubstr(R"("error":"cannot read ')"));
    auto script = Script({"192.168.1.50"});
    // Zero, values above 1000, negatives and text are all refused with the same message.
    for (const char* parallel : {"0", "1001", "12345", "-1", "x"}) {
        EXPECT_EQ(Run({"--json", "batch", script, "--parallel", parallel}), cli::EXIT_USAGE);
        EXPECT_EQ(
            LastLine(),
            R"({"ok":false,"command":"batch","error":"--parallel needs a number from 1 to 1000","code":"usage","schema":1})")
            << parallel;
    }
    // --resume without --journal is a usage error.
    EXPECT_EQ(Run({"--json", "batch", script, "--resume"}), cli::EXIT_USAGE);
    EXPECT_EQ(
        LastLine(),
        R"({"ok":false,"command":"batch","error":"--resume needs --journal FILE","code":"usage","schema":1})");
    // --canary needs a whole number of at least 1; --max-failures takes a count or a percentage up
    // to 100%, with a message of its own for each kind of bad value.
    const std::map<std::vector<std::string>, std::string> guards = {
        {{"--canary", "0"}, "--canary needs a number of units from 1 up"},
        {{"--canary", "two"}, "--canary needs a number of units from 1 up"},
        {{"--max-failures", "101%"},
         "--max-failures: the failure limit '101%' is not a percentage from 0% to 100%"},
        {{"--max-failures", "two"},
         "--max-failures: the failure limit 'two' is neither a number of failures (such as 2) "
         "nor a percentage (such as 10%)"}};
    for (const auto& [options, error] : guards) {
        std::vector<std::string> args = {"--json", "batch", script};
        args.insert(args.end(), options.begin(), options.end());
        EXPECT_EQ(Run(args), cli::EXIT_USAGE) << options[1];
        EXPECT_EQ(nlohmann::json::parse(LastLine())["error"], error);
    }
    // None of these refused runs sent anything.
    EXPECT_TRUE(Sent().empty());
}

}  // namespace
}  // namespace ostrel::clitest
