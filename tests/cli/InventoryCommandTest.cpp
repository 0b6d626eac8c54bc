// ostrel inventory against fleets of simulated appliances on the virtual
// network: the rows, the drift from a baseline and the exit status a CI job
// alerts on.
#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <set>

#include "CliFixture.h"
#include "config/ConfigFields.h"
#include "link/Sha.h"
#include "platform/MacAddressText.h"

namespace ostrel::clitest {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The fleet's three addresses; tests add simulated appliances at some of them.
constexpr const char* A = "192.168.1.50";
constexpr const char* B = "192.168.1.51";
constexpr const char* C = "192.168.1.52";

class InventoryTest : public CliTest {
  protected:
    // Matches the password digest that Settings gives every appliance.
    InventoryTest() { variables["OSTREL_PASSWORD"] = "secret"; }

    sim::ApplianceSettings Settings(const std::string& address) {
        auto settings = sim::StandardSettings(address);
        settings.record.Password = PasswordDigest("secret");
        return settings;
    }
    // A baseline holding every key of a device configuration file with the
    // values of the appliance at A (its own address and unique name too).
    std::string Baseline() {
        // Only the keys marked IN_FILE are written, each formatted as it appears in a device
        // configuration file.
        const DeviceConfigRecord record = Settings(A).record;
        std::string text = "[OstrelCtCommission]\n";
        for (const auto& key : ConfigKeys()) {
            if (key.Has(IN_FILE)) {
                text += std::string(key.Name) + "=" + FormatConfigValue(record, key) + "\n";
            }
        }
        return WriteFile("baseline.ini", text).string();
    }
    // Each call writes the same fleet.txt.
    std::string Script(const std::string& text) { return WriteFile("fleet.txt", text).string(); }
    nlohmann::json Result() { return nlohmann::json::parse(LastLine()); }
    // The row an unchanged appliance is expected to give; runTime is 0 while no wait moves the
    // test clock.
    static nlohmann::json ReadRow(const std::string& address, const nlohmann::json& drift) {
        const auto settings = sim::StandardSettings(address);
        return {{"address", address},
                {"mac", FormatMacAddress(settings.record.MACAddress)},
                {"serial", settings.record.SerialNumber},
                {"uniqueName", settings.record.UniqueName},
                {"model", settings.identity.ModelName},
                {"firmware", settings.identity.FirmwareVersion},
                {"loader", settings.identity.LoaderVersion},
                {"runTime", 0},
                {"drift", drift}};
    }
};

// The same fleet of three, alike or with one appliance changed.
struct DriftCase {
    const char* name;
    // Alters B's settings before it is added; the other two stay standard.
    std::function<void(sim::ApplianceSettings&)> changeB;
    const char* scriptLineB;
    int exitStatus;
    nlohmann::json driftB;
};

void PrintTo(const DriftCase& c, std::ostream* out) {
    *out << c.name;
}

// No change gives EXIT_DONE and an empty drift; an MTU of 1400 against the baseline's 1460 is one
// drifted key; a different password shows only as "(set)" against "(another)", never as a digest.
const DriftCase DRIFT_CASES[] = {
    {"NoneDrifts", [](sim::ApplianceSettings&) {}, B, cli::EXIT_DONE, nlohmann::json::object()},
    {"OneKeyChanged",
     [](sim::ApplianceSettings& s) { s.record.TcpMTU = 1400; },
     B,
     cli::EXIT_DRIFT,
     {{"TcpMTU", {{"baseline", "1460"}, {"actual", "1400"}}}}},
    // Its script line gives the password the appliance takes; the baseline's
    // is another, and neither shows.
    {"ItsOwnPasswordDiffers",
     [](sim::ApplianceSettings& s) { s.record.Password = PasswordDigest("other"); },
     "192.168.1.51\tother",
     cli::EXIT_DRIFT,
     {{"Password", {{"baseline", "(set)"}, {"actual", "(another)"}}}}},
};

class InventoryDriftTest : public InventoryTest, public ::testing::WithParamInterface<DriftCase> {};

TEST_P(InventoryDriftTest, ReportsExactlyTheKeysThatDiffer) {
    const DriftCase& c = GetParam();
    AddAppliance(A, Settings(A));
    auto b = Settings(B);
    c.changeB(b);
    AddAppliance(B, b);
    AddAppliance(C, Settings(C));
    // B's line may carry a tab and a password of its own after the address.
    const std::string script =
        Script("# the lab\n" + std::string(A) + "\n" + c.scriptLineB + "\n" + C + "\n");

    EXPECT_EQ(Run({"--json", "inventory", script, "--baseline", Baseline()}), c.exitStatus)
        << Out();

    // Every unit differs from the baseline in its address, unique name, MAC
    // address and serial number, and none of those drift.
    const auto result = Result();
    EXPECT_EQ(result["appliances"],
              nlohmann::json::array({ReadRow(A, nlohmann::json::object()), ReadRow(B, c.driftB),
                                     ReadRow(C, nlohmann::json::object())}));
    // ok holds only when nothing drifts, and drifted counts the one changed appliance or none.
    EXPECT_EQ(result["ok"], c.exitStatus == cli::EXIT_DONE);
    EXPECT_EQ(result["drifted"], c.exitStatus == cli::EXIT_DONE ? 0 : 1);
    if (c.exitStatus == cli::EXIT_DRIFT) {
        EXPECT_EQ(result["code"], "drift");
        EXPECT_EQ(result["error"], "1 of 3 appliance(s) differ from the baseline");
    } else {
        EXPECT_FALSE(result.contains("code"));
    }
    EXPECT_EQ(result["schema"], 1);
}

INSTANTIATE_TEST_SUITE_P(Fleet, InventoryDriftTest, ::testing::ValuesIn(DRIFT_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(InventoryTest, AnApplianceThatCannotBeReadFailsWithTheOthersStillListed) {
    AddAppliance(A, Settings(A));
    auto changed = Settings(C);
    changed.record.TcpMTU = 1400;
    AddAppliance(C, changed);
    // Nothing answers at B.
    const std::string script = Script(std::string(A) + "\n" + B + "\n" + C + "\n");

    // --retries 0 makes the silent B fail without waiting for further attempts; the three are read
    // in parallel.
    EXPECT_EQ(Run({"--json", "--retries", "0", "inventory", script, "--baseline", Baseline(),
                   "--parallel", "3"}),
              cli::EXIT_FAILED)
        << Out();

    const auto result = Result();
    // C drifts as well, yet the unread B decides the status EXIT_FAILED and code "no-answer".
    EXPECT_EQ(result["code"], "no-answer");
    EXPECT_EQ(result["unread"], 1);
    EXPECT_THAT(result["error"].get<std::string>(),
                HasSubstr("1 of 3 appliance(s) could not be read; 192.168.1.51: "));
    ASSERT_EQ(result["appliances"].size(), 3u);
    // B's waits move the clock on: A's run time is not looked at.
    auto first = result["appliances"][0];
    auto expected = ReadRow(A, nlohmann::json::object());
    first.erase("runTime");
    expected.erase("runTime");
    EXPECT_EQ(first, expected);
    const auto& unread = result["appliances"][1];
    EXPECT_EQ(unread["address"], B);
    EXPECT_EQ(unread["code"], "no-answer");
    // The unread row keeps its address and code, a null serial and no drift entry.
    EXPECT_TRUE(unread["serial"].is_null());
    EXPECT_FALSE(unread.contains("drift"));
    EXPECT_EQ(result["appliances"][2]["drift"],
              nlohmann::json({{"TcpMTU", {{"baseline", "1460"}, {"actual", "1400"}}}}));

    // Each appliance was reported as it was settled, counted up to the three;
    // the one not read with why.
    std::map<std::string, nlohmann::json> settled;
    // The progress events are keyed by address because parallel reads may settle in any order,
    // while the settled count still rises 1, 2, 3.
    std::vector<int> counts;
    for (const auto& line : OutLines()) {
        auto event = nlohmann::json::parse(line);
        if (event.value("event", "") == "appliance") {
            counts.push_back(event["settled"]);
            EXPECT_EQ(event["total"], 3);
            settled[event["address"]] = event;
        }
    }
    EXPECT_THAT(counts, ElementsAre(1, 2, 3));
    ASSERT_EQ(settled.size(), 3u);
    EXPECT_EQ(settled[A]["read"], true);
    EXPECT_FALSE(settled[A].contains("error"));
    EXPECT_EQ(settled[B]["read"], false);
    EXPECT_EQ(settled[B]["code"], "no-answer");
    // The event for B carries the same error text as its row.
    EXPECT_EQ(settled[B]["error"], unread["error"]);
}

TEST_F(InventoryTest, CsvQuotesWhatAnApplianceSaysWhateverItSays) {
    auto named = Settings(A);
    named.record.UniqueName = "rack 3, \"top\"";
    named.record.GroupName = "caf\xE9";  // not UTF-8: decoded where it enters
    AddAppliance(A, named);
    AddAppliance(B, Settings(B));
    const std::string script = Script(std::string(A) + "\n" + B + "\n");

    EXPECT_EQ(Run({"inventory", script, "--csv", "--baseline", Baseline()}), cli::EXIT_DRIFT)
        << Err();

    const auto a = sim::StandardSettings(A);
    const auto b = sim::StandardSettings(B);
    // The unique name holds a comma and quotes, so its field is quoted and the inner quotes
    // doubled; A's drift column lists GroupName only, as a changed unique name is not drift, and
    // the error column stays empty.
    EXPECT_THAT(
        OutLines(),
        ElementsAre("address,mac,serial,uniqueName,model,firmware,loader,runTime,drift,error",
                    std::string(A) + "," + FormatMacAddress(a.record.MACAddress) + "," +
                        a.record.SerialNumber +
                        R"(,"rack 3, ""top""",OstrelCT1 Appliance,5.2.0.17,1.0.0.9,0,GroupName,)",
                    std::string(B) + "," + FormatMacAddress(b.record.MACAddress) + "," +
                        b.record.SerialNumber +
                        ",Ostrel-51,OstrelCT1 Appliance,5.2.0.17,1.0.0.9,0,,"));
    // The drift count goes to stderr and sets the status EXIT_DRIFT.
    EXPECT_EQ(Err(), "ostrel: 1 of 2 appliance(s) differ from the baseline\n");
}

TEST_F(InventoryTest, DiscoverListsEveryApplianceThatAnswers) {
    AddAppliance(A, Settings(A));
    AddAppliance(C, Settings(C));

    // Without a script, --discover finds the two appliances that answer, A and C.
    EXPECT_EQ(Run({"--json", "inventory", "--discover"}), cli::EXIT_DONE) << Out();

    const auto result = Result();
    ASSERT_EQ(result["appliances"].size(), 2u) << LastLine();
    std::set<std::string> addresses;
    for (const auto& row : result["appliances"]) {
        addresses.insert(row["address"].get<std::string>());
        EXPECT_EQ(row["serial"],
                  sim::StandardSettings(row["address"].get<std::string>()).record.SerialNumber);
        // Without a baseline the rows carry no drift entry.
        EXPECT_FALSE(row.contains("drift"));
    }
    EXPECT_EQ(addresses, (std::set<std::string>{A, C}));
}

TEST_F(InventoryTest, BadUsageAndBadFilesAreRefusedBeforeAnythingIsSent) {
    AddAppliance(A, Settings(A));
    const std::string script = Script(std::string(A) + "\n");
    const std::string notABaseline =
        WriteFile("unit.ini", "[OstrelCtCommission]\nBoardIP=1.2.3.4\n");
    const struct {
        std::vector<std::string> args;
        int status;
        const char* code;
    } cases[] = {
        {{"--json", "inventory"}, cli::EXIT_USAGE, "usage"},
        {{"--json", "inventory", script, "--discover"}, cli::EXIT_USAGE, "usage"},
        {{"--json", "inventory", script, "--csv"}, cli::EXIT_USAGE, "usage"},
        {{"--json", "inventory", script, "--parallel", "0"}, cli::EXIT_USAGE, "usage"},
        {{"--json", "inventory", (folder / "none.txt").string()}, cli::EXIT_USAGE, "bad-file"},
        {{"--json", "inventory", script, "--baseline", notABaseline}, cli::EXIT_USAGE, "bad-file"},
    };
    for (const auto& c : cases) {
        ClearSent();
        // The last argument tells which case failed.
        EXPECT_EQ(Run(c.args), c.status) << c.args.back();
        EXPECT_EQ(Result()["code"], c.code) << c.args.back();
        EXPECT_TRUE(Sent().empty()) << c.args.back();
    }
}

}  // namespace
}  // namespace ostrel::clitest
