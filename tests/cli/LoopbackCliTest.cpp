// The ostrel program over real UDP against ostrel-sim on loopback addresses.
#include <gmock/gmock.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>

#include <sys/wait.h>

#include "link/DataStream.h"
#include "sim/RecordCodec.h"
#include "sim/SimOptions.h"
#include "support/ChildProcess.h"

namespace ostrel::clitest {
namespace {

using ::testing::HasSubstr;
using testsupport::ChildProcess;
using testsupport::RunProgram;

// Returns the last non-empty line of text, or an empty string when there is none. The program
// prints its JSON summary last, so earlier progress lines and blank trailing lines are skipped.
std::string LastLineOf(const std::string& text) {
    std::istringstream in(text);
    std::string line;
    std::string last;
    while (std::getline(in, line)) {
        if (!line.empty()) {
            last = line;
        }
    }
    return last;
}

// Each test gets a fresh temporary folder holding a v5_0 subfolder, and the folder is removed when
// the test ends. The helpers start ostrel-sim, pack firmware into that folder and write batch
// scripts there.
class LoopbackCliTest : public ::testing::Test {
  protected:
    LoopbackCliTest() {
        // A random suffix keeps test processes that run at the same time out of each other's
        // folders.
        folder = std::filesystem::temp_directory_path() /
                 ("ostrel-cli-udp-" + std::to_string(std::random_device{}()));
        std::filesystem::create_directories(folder / "v5_0");
    }
    ~LoopbackCliTest() override {
        // The error_code overload of remove_all reports failure instead of throwing, so a folder
        // that cannot be removed never throws out of the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    // Three appliances on NET1-3 (NET is e.g. "127.77.0."), port 20010. Each
    // test takes a network of its own, because CTest may run them at once.
    std::unique_ptr<ChildProcess> StartSimulators(const std::string& net) {
        // The simulator is given the same next firmware version that MakeFirmware packs, so an
        // upgrade with that image can finish on these appliances.
        auto sim = std::make_unique<ChildProcess>(
            OSTREL_SIM_PATH,
            std::vector<std::string>{"--listen", net + "1:20010", "--count", "3", "--restart-ms",
                                     "300", "--next-firmware", "5.2.0.30"});
        // Waits for one "listening on" line per appliance before returning, so no test runs the
        // program before all three sockets are bound. EXPECT rather than ASSERT lets the test go
        // on and report what follows.
        for (int i = 0; i < 3; ++i) {
            std::string line;
            EXPECT_TRUE(sim->ReadLine(line));
            EXPECT_THAT(line, HasSubstr("listening on " + net));
        }
        return sim;
    }
    void MakeFirmware() {
        auto raw = folder / "app.bin";
        {
            std::ofstream out(raw, std::ios::binary);
            for (int i = 0; i < 3000; ++i) {
                out.put(static_cast<char>(i * 7));
            }
        }
        // ASSERT_EQ here returns only from MakeFirmware; the calling test goes on, though gtest
        // has already marked it failed.
        ASSERT_EQ(
            RunProgram(OSTREL_BFU_PATH, {"pack", "--version", "5.2.0.30", raw.string() + "@0x10000",
                                         "-o", (folder / "v5_0" / "OstrelCXM_C0.bfu").string()}),
            0);
    }
    // A batch script naming the three appliances of StartSimulators(net).
    std::filesystem::path WriteFleetScript(const std::string& net) {
        auto script = folder / "fleet.txt";
        // The first line is the batch's title, which the batch log is later checked to repeat; one
        // address per line follows.
        std::ofstream(script) << "Fleet\n" << net << "1\n" << net << "2\n" << net << "3\n";
        return script;
    }
    std::filesystem::path folder;
};

TEST_F(LoopbackCliTest, ConfigSetSendsOnlyWhatDiffers) {
    auto sim = StartSimulators("127.77.1.");
    std::string out;
    // The first set finds UniqueName different and reports it as changed.
    EXPECT_EQ(RunProgram(OSTREL_PROGRAM,
                         {"--json", "config", "set", "127.77.1.2", "UniqueName=udp-2"}, &out),
              0);
    EXPECT_EQ(LastLineOf(out), R"({"ok":true,"command":"config set","address":"127.77.1.2",)"
                               R"("changed":["UniqueName"],"schema":1})");
    // Repeating the same value reports an empty changed list: the program compares with the
    // appliance's record and sends only what differs.
    EXPECT_EQ(RunProgram(OSTREL_PROGRAM,
                         {"--json", "config", "set", "127.77.1.2", "UniqueName=udp-2"}, &out),
              0);
    EXPECT_EQ(LastLineOf(out), R"({"ok":true,"command":"config set","address":"127.77.1.2",)"
                               R"("changed":[],"schema":1})");
    // No simulator listens on .9, so info fails with exit code 1 and the no-answer code.
    EXPECT_EQ(RunProgram(OSTREL_PROGRAM, {"--json", "info", "127.77.1.9"}, &out), 1);
    EXPECT_EQ(LastLineOf(out), R"({"ok":false,"command":"info","address":"127.77.1.9",)"
                               R"("error":"Failed To Connect To Ostrel device","code":"no-answer","schema":1})");
}

TEST_F(LoopbackCliTest, ParallelBatchUpgradesEveryUnitOnItsOwnSocket) {
    MakeFirmware();
    auto sim = StartSimulators("127.77.0.");
    const auto script = WriteFleetScript("127.77.0.");
    const auto journal = folder / "fleet.jsonl";
    std::string out;
    // Three units are upgraded, three at once. The "<< out" prints the program's output if the
    // exit code is wrong.
    EXPECT_EQ(RunProgram(OSTREL_PROGRAM,
                         {"--json", "--quiet", "batch", script.string(), "--parallel", "3",
                          "--journal", journal.string()},
                         &out),
              0)
        << out;
    EXPECT_THAT(LastLineOf(out),
                HasSubstr(R"({"ok":true,"command":"batch","success":3,"failed":0,)"));
    // The batch log is expected in the script's folder, with the title, a result line after each
    // address and an end marker.
    std::ifstream log(folder / "BatchLog.txt");
    std::stringstream text;
    text << log.rdbuf();
    EXPECT_THAT(text.str(), HasSubstr("Fleet\n"));
    EXPECT_THAT(text.str(), HasSubstr("127.77.0.2\nSuccess\n"));
    EXPECT_THAT(text.str(), HasSubstr("End of batch file\n"));

    // A resumed run finds every unit done.
    EXPECT_EQ(RunProgram(OSTREL_PROGRAM,
                         {"--json", "--quiet", "batch", script.string(), "--journal",
                          journal.string(), "--resume"},
                         &out),
              0);
    EXPECT_THAT(LastLineOf(out),
                HasSubstr(R"("success":0,"failed":0,"skipped":0,"cancelled":0,"doneEarlier":3)"));
}

// A batch killed outright after its first unit loses nothing: the journal
// holds that unit as done, and the resumed run upgrades only the others.
TEST_F(LoopbackCliTest, AKilledBatchResumesAfterItsLastFinishedUnit) {
    MakeFirmware();
    auto sim = StartSimulators("127.77.2.");
    const auto script = WriteFleetScript("127.77.2.");
    const auto journal = folder / "fleet.jsonl";
    {
        // Runs without --quiet, so the program prints a line per unit state, which the loop below
        // watches.
        ChildProcess batch(OSTREL_PROGRAM,
                           {"--json", "batch", script.string(), "--journal", journal.string()});
        std::string line;
        bool firstDone = false;
        while (!firstDone && batch.ReadLine(line, 60000)) {
            firstDone = line.find(R"("address":"127.77.2.1","state":"done","result":"success")") !=
                        std::string::npos;
        }
        ASSERT_TRUE(firstDone) << line;
        // SIGKILL gives the program no chance to tidy up, so the journal holds only what was
        // written before the kill. The status check proves it died by that signal and not on its
        // own.
        const int status = batch.Stop(SIGKILL);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    }
    std::string out;
    // Two units remain, and the result must count two successes and one unit done earlier.
    EXPECT_EQ(RunProgram(OSTREL_PROGRAM,
                         {"--json", "--quiet", "batch", script.string(), "--journal",
                          journal.string(), "--resume", "--parallel", "2"},
                         &out),
              0)
        << out;
    EXPECT_THAT(LastLineOf(out),
                HasSubstr(R"("success":2,"failed":0,"skipped":0,"cancelled":0,"doneEarlier":1)"));
}

// Answers as long as the test asks: status, login and configuration answers
// of a given length are read whole over real UDP, and `config set` works on
// such a record. A record whose request would not fit one 1024-byte frame is
// refused naming the field to shorten, and goes through when the same command
// shortens it.
class LongRecordCliTest : public LoopbackCliTest, public ::testing::WithParamInterface<size_t> {
  protected:
    // Runs put against a stream of 1 << 20 bytes and returns how many bytes it wrote.
    static size_t Measured(const std::function<void(CDataStream&)>& put) {
        CDataStream out(1 << 20);
        put(out);
        return static_cast<size_t>(out.Length());
    }
    // The URL and loader version lengths that make the configuration and the
    // status answer of ostrel-sim's standard appliance `bytes` long.
    static size_t UrlBytes(const std::string& address, size_t bytes) {
        // Measures the standard appliance's configuration record with TargetDNSName emptied, then
        // returns bytes minus that length and minus a further 10. For example, bytes 1500 and a
        // measured record of 300 give a TargetDNSName of 1190 bytes.
        sim::ApplianceSettings settings = sim::StandardSettings(address);
        settings.record.TargetDNSName.clear();
        return bytes - 10 - Measured([&](CDataStream& out) {
                   sim::PutConfigRecord(out, settings.record, settings.identity.FirmwareVersion, 0,
                                        {});
               });
    }
    static size_t LoaderBytes(const std::string& address, size_t bytes) {
        // Works as UrlBytes does, but for the status answer, with LoaderVersion as the field to be
        // filled.
        sim::ApplianceSettings settings = sim::StandardSettings(address);
        settings.identity.LoaderVersion.clear();
        return bytes - 10 - Measured([&](CDataStream& out) {
                   sim::PutStatusRecord(out, settings.status, settings.identity, 0, {});
               });
    }
};

TEST_P(LongRecordCliTest, StatusConfigGetAndConfigSetReadAnswersWhole) {
    const size_t bytes = GetParam();
    // bytes % 3 gives each parameter a network of its own: 1024 gives 127.77.11., 1500 gives
    // 127.77.10. and 65000 gives 127.77.12. Instances that run at once therefore never share an
    // address.
    const std::string net = "127.77.1" + std::to_string(bytes % 3) + ".";
    const std::string address = net + "1";
    const size_t urlBytes = UrlBytes(address, bytes);
    const size_t loaderBytes = LoaderBytes(address, bytes);
    // --fill gives each field the computed number of bytes, and sim::FillText of the same count is
    // the text the program must print back whole.
    ChildProcess sim(OSTREL_SIM_PATH, {"--listen", address + ":20010", "--fill",
                                       "TargetDNSName=" + std::to_string(urlBytes), "--fill",
                                       "LoaderVersion=" + std::to_string(loaderBytes)});
    std::string line;
    ASSERT_TRUE(sim.ReadLine(line));
    ASSERT_THAT(line, HasSubstr("listening on " + address));

    std::string out;
    EXPECT_EQ(RunProgram(OSTREL_PROGRAM, {"--json", "status", address}, &out), 0) << out;
    EXPECT_THAT(LastLineOf(out),
                HasSubstr(R"("StatusLoaderVersion":")" + sim::FillText(loaderBytes) + "\""));
    EXPECT_EQ(RunProgram(OSTREL_PROGRAM, {"--json", "config", "get", address}, &out), 0) << out;
    EXPECT_THAT(LastLineOf(out),
                HasSubstr(R"("TargetDNSName":")" + sim::FillText(urlBytes) + "\""));

    // This branch runs only for 1024: the configuration read back fits one request, so setting
    // UniqueName succeeds and the long TargetDNSName comes back unchanged.
    if (bytes <= 1024) {
        // The record as read goes back in one request.
        EXPECT_EQ(RunProgram(OSTREL_PROGRAM,
                             {"--json", "config", "set", address, "UniqueName=long-1"}, &out),
                  0)
            << out;
        EXPECT_THAT(LastLineOf(out), HasSubstr(R"("ok":true,)"));
        EXPECT_EQ(RunProgram(OSTREL_PROGRAM, {"--json", "config", "get", address}, &out), 0);
        EXPECT_THAT(LastLineOf(out),
                    HasSubstr(R"("TargetDNSName":")" + sim::FillText(urlBytes) + "\""));
        EXPECT_THAT(LastLineOf(out), HasSubstr(R"("UniqueName":"long-1")"));
        return;
    }
    // For 1500 and 65000 the request would be too long, so config set exits 1. The error names
    // TargetDNSName with its byte count, and its line break appears as \n inside the JSON string.
    EXPECT_EQ(
        RunProgram(OSTREL_PROGRAM, {"--json", "config", "set", address, "UniqueName=long-1"}, &out),
        1)
        << out;
    EXPECT_THAT(LastLineOf(out), HasSubstr(R"("ok":false,)"));
    EXPECT_THAT(LastLineOf(out), HasSubstr("\\nShorten TargetDNSName (URL, " +
                                           std::to_string(urlBytes) + " bytes)."));
    // Shortening TargetDNSName in the same command makes the request fit, so both fields are sent
    // and listed as changed.
    EXPECT_EQ(RunProgram(OSTREL_PROGRAM,
                         {"--json", "config", "set", address, "UniqueName=long-1",
                          "TargetDNSName=results.example"},
                         &out),
              0)
        << out;
    EXPECT_THAT(LastLineOf(out), HasSubstr(R"("changed":["UniqueName","TargetDNSName"],"schema":1})"));
    EXPECT_EQ(RunProgram(OSTREL_PROGRAM, {"--json", "config", "get", address}, &out), 0);
    EXPECT_THAT(LastLineOf(out), HasSubstr(R"("TargetDNSName":"results.example")"));
    EXPECT_THAT(LastLineOf(out), HasSubstr(R"("UniqueName":"long-1")"));
}

// Test names become the byte count followed by "Bytes", such as 1500Bytes.
INSTANTIATE_TEST_SUITE_P(AnswerLengths, LongRecordCliTest, ::testing::Values(1024, 1500, 65000),
                         [](const auto& info) { return std::to_string(info.param) + "Bytes"; });

// A field the appliance acknowledges but silently ignores is caught by the
// read-back after the acknowledgement, and the command fails naming it.
TEST_F(LoopbackCliTest, AFieldTheApplianceIgnoresFailsConfigSetNamingIt) {
    const std::string address = "127.77.19.1";
    // The simulator acknowledges UniqueName but keeps its old value.
    ChildProcess sim(OSTREL_SIM_PATH,
                     {"--listen", address + ":20010", "--ignore-field", "UniqueName"});
    std::string line;
    ASSERT_TRUE(sim.ReadLine(line));
    std::string out;
    // The expected changed list puts GroupName before UniqueName, though the arguments give them
    // the other way round. The read-back finds UniqueName not taken, so the command fails with
    // code not-taken.
    EXPECT_EQ(
        RunProgram(OSTREL_PROGRAM,
                   {"--json", "config", "set", address, "UniqueName=ignored", "GroupName=taken"},
                   &out),
        1)
        << out;
    EXPECT_EQ(LastLineOf(out),
              R"({"ok":false,"command":"config set","address":"127.77.19.1",)"
              R"("changed":["GroupName","UniqueName"],)"
              R"("error":"The Ostrel device acknowledged the configuration but did not take )"
              R"(this value: UniqueName","code":"not-taken","schema":1})");
    // Without --json the command fails with the same exit code.
    EXPECT_EQ(RunProgram(OSTREL_PROGRAM, {"config", "set", address, "UniqueName=ignored"}, &out),
              1);
}

}  // namespace
}  // namespace ostrel::clitest
