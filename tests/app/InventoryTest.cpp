// The inventory's rules: which keys of a baseline are compared and how a
// difference is shown, how the whole inventory ends, and how a CSV field is
// written.
#include <gmock/gmock.h>

#include <functional>
#include <map>

#include "app/Inventory.h"
#include "config/ConfigFields.h"
#include "config/TempFolder.h"
#include "link/Sha.h"
#include "sim/ApplianceSettings.h"

namespace ostrel::app {
namespace {

using ::testing::ElementsAreArray;
// The address each standard record here is built for; the baseline and the actual record share it,
// so only a case's own edits can differ.
constexpr const char* kAddress = "192.168.1.50";

// The baseline file's lines: every key of a device configuration file with
// the standard appliance's value, changed or removed as a case says.
using FileKeys = std::map<std::string, std::string>;

// Builds the baseline lines from the same standard record that the cases later alter, so an
// unaltered case compares equal key by key. Only keys flagged IN_FILE are taken, each formatted by
// FormatConfigValue as a file would hold it.
FileKeys StandardFileKeys() {
    const DeviceConfigRecord record = sim::StandardRecord(kAddress);
    FileKeys keys;
    for (const auto& key : ConfigKeys()) {
        if (key.Has(IN_FILE)) {
            keys[key.Name] = FormatConfigValue(record, key);
        }
    }
    return keys;
}

// `file` edits the baseline lines before they are written, and `appliance` edits the actual
// record. `drift` lists the expected differences in DriftOf's order, each made from its Key,
// Baseline and Actual.
struct DriftCase {
    const char* name;
    std::function<void(FileKeys&)> file;
    std::function<void(DeviceConfigRecord&)> appliance;
    std::vector<std::string> drift;  // "Key: baseline -> actual"
};

// As traced below, TcpMTU going from the standard 1460 to 1400 gives "TcpMTU: 1460 -> 1400".
// Per-unit values, a value-list reference, a key missing from the file and an unreported zero
// setting all give no entry.
const DriftCase DRIFT_CASES[] = {
    {"SameValues", [](FileKeys&) {}, [](DeviceConfigRecord&) {}, {}},
    {"OneKeyChanged",
     [](FileKeys&) {},
     [](DeviceConfigRecord& r) { r.TcpMTU = 1400; },
     {"TcpMTU: 1460 -> 1400"}},
    {"PerUnitKeysNeverDrift",
     [](FileKeys& f) { f["UniqueName"] = "lab-50"; },
     [](DeviceConfigRecord& r) {
         // All per-unit values change at once, so an entry for any one of them would break the
         // empty expectation.
         r.BoardIP = 0xC0A80133;
         r.UniqueName = "lab-51";
         r.MACAddress[5] = 0x33;
         r.SerialNumber = "OS-OTHER";
         r.RunTime = 12345;
     },
     {}},
    {"AValueListIsNotAValue",
     [](FileKeys& f) { f["UniqueName"] = "file@names.txt"; },
     [](DeviceConfigRecord&) {},
     {}},
    // A read shows an empty URL as the dotted TargetIP.
    {"AnEmptyUrlIsComparedAsARead",
     [](FileKeys&) {},
     [](DeviceConfigRecord& r) { r.TargetDNSName = "0.0.0.0"; },
     {}},
    {"AKeyTheFileDoesNotHoldIsNotCompared",
     [](FileKeys& f) { f.erase("GroupName"); },
     [](DeviceConfigRecord& r) { r.GroupName = "elsewhere"; },
     {}},
    {"ASettingTheApplianceDoesNotReportIsNotCompared",
     [](FileKeys&) {},
     [](DeviceConfigRecord& r) { r.TcpMTU = 0; },
     {}},
    {"APasswordIsComparedAsItsDigestAndNeverShown",
     [](FileKeys& f) { f["Password"] = "secret"; },
     [](DeviceConfigRecord& r) { r.Password = PasswordDigest("other"); },
     {"Password: (set) -> (another)"}},
    {"TheSamePasswordDoesNotDrift",
     [](FileKeys& f) { f["Password"] = "secret"; },
     [](DeviceConfigRecord& r) { r.Password = PasswordDigest("secret"); },
     {}},
    {"SeveralKeysInCatalogueOrder",
     [](FileKeys& f) { f["TargetPassword"] = "kta"; },
     [](DeviceConfigRecord& r) {
         // The file's GroupName is empty, hence the two spaces before "->". The comma and quotes
         // are shown raw because drift text is not CSV-quoted. A password set in the file against
         // none on the appliance shows only "(set) -> (empty)".
         r.UseDHCP = 1;
         r.GroupName = "north, \"B\"";
     },
     {"GroupName:  -> north, \"B\"", "TargetPassword: (set) -> (empty)", "UseDHCP: 0 -> 1"}},
};

// Each case gets its own TempFolder from the fixture, so the baseline.ini files of different cases
// never meet.
class InventoryDriftTest : public ::testing::TestWithParam<DriftCase> {
  protected:
    test::TempFolder folder;
};

TEST_P(InventoryDriftTest, ListsExactlyTheComparedKeysThatDiffer) {
    FileKeys keys = StandardFileKeys();
    GetParam().file(keys);
    // Lines end in CRLF and sit under the section a baseline is read from. The map writes its keys
    // in sorted order.
    std::string text = "[OstrelCtCommission]\r\n";
    for (const auto& [key, value] : keys) {
        text += key + "=" + value + "\r\n";
    }
    test::WriteBytes(folder.Path() / "baseline.ini", text);
    InventoryBaseline baseline;
    std::string error;
    // DriftOf is only meaningful after a successful Read. On failure, `error` holds the reason and
    // is streamed into the assertion message.
    ASSERT_TRUE(baseline.Read(folder.Path() / "baseline.ini", error)) << error;

    DeviceConfigRecord actual = sim::StandardRecord(kAddress);
    GetParam().appliance(actual);
    std::vector<std::string> drift;
    // Each entry is turned back into "Key: baseline -> actual" text, so the whole list, order
    // included, is checked with ElementsAreArray.
    for (const auto& key : baseline.DriftOf(actual)) {
        drift.push_back(key.Key + ": " + key.Baseline + " -> " + key.Actual);
    }
    EXPECT_THAT(drift, ElementsAreArray(GetParam().drift));
}

// The case name becomes the test name, so each name must be unique and a valid identifier.
INSTANTIATE_TEST_SUITE_P(Cases, InventoryDriftTest, ::testing::ValuesIn(DRIFT_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// A failed Read reports through `error`. A path that cannot be read gives "cannot read '<path>'".
// A file that names nothing comparable gives the "none of the keys" text.
TEST(InventoryBaselineTest, AFileWithNothingToCompareIsRefused) {
    test::TempFolder folder;
    InventoryBaseline baseline;
    std::string error;
    EXPECT_FALSE(baseline.Read(folder.Path() / "missing.ini", error));
    EXPECT_EQ(error, "cannot read '" + (folder.Path() / "missing.ini").string() + "'");

    // Only keys of one unit, and none in the section a baseline is read from.
    test::WriteBytes(
        folder.Path() / "unit.ini",
        "[OstrelCtCommission]\nBoardIP=10.0.0.5\nUniqueName=a\n[Other]\nTcpMTU=1400\n");
    // TcpMTU=1400 lies under [Other], and BoardIP and UniqueName belong to one unit, so nothing is
    // left to compare.
    EXPECT_FALSE(baseline.Read(folder.Path() / "unit.ini", error));
    EXPECT_THAT(error, ::testing::HasSubstr("gives none of the keys an inventory compares"));
}

// Gives the row `drifted` copies of the same TcpMTU entry, since InventoryEndOf's cases depend
// only on how many there are.
InventoryRow Row(const std::string& address, bool read, int drifted = 0,
                 ResultCode code = ResultCode::Ok, const std::string& error = "") {
    InventoryRow row;
    row.Address = address;
    row.Read = read;
    row.Drift.resize(drifted, DriftedKey{"TcpMTU", "1460", "1400"});
    row.Code = code;
    row.Error = error;
    return row;
}

struct EndCase {
    const char* name;
    std::vector<InventoryRow> rows;
    ResultCode code;
    const char* error;
};

const EndCase END_CASES[] = {
    {"AllReadAndAlike", {Row("10.0.0.1", true), Row("10.0.0.2", true)}, ResultCode::Ok, ""},
    {"NoAppliance", {}, ResultCode::Ok, ""},
    {"OneDrifted",
     {Row("10.0.0.1", true), Row("10.0.0.2", true, 2)},
     ResultCode::Drift,
     "1 of 2 appliance(s) differ from the baseline"},
    {"AnUnreadOneOutweighsDrift",
     {Row("10.0.0.1", true, 1),
      Row("10.0.0.2", false, 0, ResultCode::BadPassword, "Invalid password"),
      Row("10.0.0.3", false, 0, ResultCode::NoAnswer, "Failed To Connect To Ostrel device")},
     ResultCode::BadPassword,
     "2 of 3 appliance(s) could not be read; 10.0.0.2: Invalid password"},
};

class InventoryEndTest : public ::testing::TestWithParam<EndCase> {};

TEST_P(InventoryEndTest, DecidesTheCodeAndItsExitStatus) {
    const InventoryEnd end = InventoryEndOf(GetParam().rows);
    EXPECT_EQ(end.Code, GetParam().code);
    EXPECT_EQ(end.Error, GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(Cases, InventoryEndTest, ::testing::ValuesIn(END_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// A field holding a comma, quote, CR or LF is wrapped in quotes, with inner quotes doubled. Bytes
// such as 0xFF and NUL pass through unchanged.
TEST(InventoryCsvTest, QuotesOnlyWhatNeedsItAndKeepsEveryByte) {
    EXPECT_EQ(CsvField("lab-1"), "lab-1");
    EXPECT_EQ(CsvField(""), "");
    EXPECT_EQ(CsvField("a,b"), "\"a,b\"");
    EXPECT_EQ(CsvField("say \"hi\""), "\"say \"\"hi\"\"\"");
    EXPECT_EQ(CsvField("two\nlines"), "\"two\nlines\"");
    EXPECT_EQ(CsvField("cr\r"), "\"cr\r\"");
    EXPECT_EQ(CsvField(std::string("\xFF\0,", 3)), std::string("\"\xFF\0,\"", 5));
    // What a spreadsheet would run as a formula is written as text.
    EXPECT_EQ(CsvField("=HYPERLINK(\"http://x\")"), "\"'=HYPERLINK(\"\"http://x\"\")\"");
    EXPECT_EQ(CsvField("+1"), "'+1");
    EXPECT_EQ(CsvField("-2"), "'-2");
    EXPECT_EQ(CsvField("@SUM(A1)"), "'@SUM(A1)");
    EXPECT_EQ(CsvField("\tx"), "'\tx");
    EXPECT_EQ(CsvField("\rx"), "\"'\rx\"");
    // Only the first character decides, so "a=b" is left as it is.
    EXPECT_EQ(CsvField("a=b"), "a=b");

    InventoryRow row = Row("10.0.0.1", true, 0);
    row.Drift = {{"TcpMTU", "1460", "1400"}, {"UseDHCP", "0", "1"}};
    row.UniqueName = "rack 3, \"A\"";
    row.RunTimeSeconds = 90;
    // The line always has ten fields, and unset members stay empty. Drift appears as key names
    // joined by spaces, and the error is last. The unread row fills only its address and its
    // error.
    EXPECT_EQ(InventoryCsvLine(row), "10.0.0.1,,,\"rack 3, \"\"A\"\"\",,,,90,TcpMTU UseDHCP,");
    EXPECT_EQ(InventoryCsvLine(Row("10.0.0.2", false, 0, ResultCode::NoAnswer, "No answer, sorry")),
              "10.0.0.2,,,,,,,,,\"No answer, sorry\"");
}

}  // namespace
}  // namespace ostrel::app
