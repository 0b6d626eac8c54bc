// The stable codes of JSON results: each failure, through the real command
// line, carries its code beside the English error, the exit status follows
// from the code, and every result line carries the schema.
#include <gmock/gmock.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "CliFixture.h"
#include "app/ResultCode.h"
#include "firmware/BfuWriter.h"
#include "firmware/Firmware.h"
#include "link/Frame.h"
#include "link/Sha.h"
#include "platform/ScriptedPrompter.h"
#include "support/FirmwareVersions.h"
#include "support/SigningFixtures.h"

namespace ostrel::clitest {
namespace {

using ::testing::HasSubstr;

using testsupport::V3_0_2_0;
using testsupport::V5_2_0_20;
// No test here adds an appliance at this address, so every command sent to it waits out all of its
// tries and ends without an answer.
constexpr const char* SILENT = "192.168.1.77";  // nobody answers there

// Re-exports the fixture's protected members as public, because the CASES lambdas are free
// functions that get the fixture only by reference and must reach them from outside the class.
class ResultCodeTest : public CliTest {
  public:
    using CliTest::AddAppliance;
    using CliTest::failVariables;
    using CliTest::folder;
    using CliTest::keyFolders;
    using CliTest::variables;
    using CliTest::WriteFile;

    // A firmware file of three pages.
    std::string Image(uint32_t version) {
        // The prompter is only handed to CFirmware to build the image in memory; nothing is asked
        // through it here.
        ScriptedPrompter quiet;
        CFirmware image(quiet);
        image.Version = version;
        for (int i = 0; i < 3; ++i) {
            // Each page is filled with its own byte (1, 2, 3), so the pages differ. Page i starts
            // at 0x10000 + 1024·i, so page 2 starts at 0x10800.
            std::vector<uint8_t> bytes(1024, static_cast<uint8_t>(i + 1));
            image.AddData(0x10000 + 1024 * i, bytes.data(), 1024);
        }
        // Every call writes the same path, so a second Image() in one test replaces the first
        // file.
        const auto path = folder / "fw.bfu";
        // EXPECT rather than ASSERT, because an ASSERT cannot be used in a function that returns a
        // value; a failed write marks the test failed and still returns the path.
        EXPECT_TRUE(WriteFileBytes(path, MakeBfu(image, 0)));
        return path.string();
    }
    // The appliance, changed by `change` first.
    void Appliance(void (*change)(sim::ApplianceSettings&) = nullptr) {
        // StandardSettings gives the defaults for APPLIANCE; the overrides below are applied on
        // top of them.
        auto settings = sim::StandardSettings(APPLIANCE);
        // Upgrade cases that build a V5_2_0_20 image rely on this value: BackOnTheOldVersion
        // clears it and expects version-mismatch, and OlderFirmware's V3_0_2_0 image is refused.
        settings.nextFirmwareVersion = "5.2.0.20";
        // `change` runs after the defaults are set, so it can override any of them,
        // nextFirmwareVersion included.
        if (change != nullptr) {
            change(settings);
        }
        AddAppliance(APPLIANCE, settings);
    }
};

// One way a command ends: what is set up, the arguments after --json, and
// the code ("" for success) and exit status of the result.
struct CodeCase {
    const char* name;
    // A plain function pointer: only captureless lambdas convert to it, which is why the table
    // reaches the fixture through the parameter instead of a capture.
    std::vector<std::string> (*arrange)(ResultCodeTest& test);
    // Compared as text with the result's "code" field; the empty string selects the success branch
    // of the test.
    const char* code;
    int exitStatus;
};

class ResultCodeTableTest : public ResultCodeTest,
                            public ::testing::WithParamInterface<CodeCase> {};

// Must equal the fixture's APPLIANCE address. If the two differ, every case here talks to an
// address with no appliance and ends in no-answer.
const std::string A = "192.168.1.50";  // the fixture's APPLIANCE

// Across the table the exit statuses group by kind: success is 0, usage and bad-file are 2,
// failures at run time are 1, and units-failed is 3.
const CodeCase CASES[] = {
    {"InfoDone",
     [](ResultCodeTest& t) {
         // Without an appliance at A the command would end in no-answer instead of succeeding.
         t.Appliance();
         return std::vector<std::string>{"info", A};
     },
     "", 0},
    {"ConfigGetDone",
     [](ResultCodeTest& t) {
         t.Appliance();
         return std::vector<std::string>{"config", "get", A};
     },
     "", 0},
    {"NothingToChange",
     [](ResultCodeTest& t) {
         t.Appliance();
         // TcpMTU=1460 is expected to succeed while TcpMTU=99 in ValueOutOfRange is refused with
         // usage and exit 2, so the range check falls between those two values.
         return std::vector<std::string>{"config", "set", A, "TcpMTU=1460"};
     },
     "", 0},
    {"HistoryDone", [](ResultCodeTest&) { return std::vector<std::string>{"history"}; }, "", 0},
    {"UnknownCommand", [](ResultCodeTest&) { return std::vector<std::string>{"frobnicate"}; },
     "usage", 2},
    {"MissingArgument", [](ResultCodeTest&) { return std::vector<std::string>{"info"}; }, "usage",
     2},
    {"BroadcastTarget",
     [](ResultCodeTest&) {
         // The broadcast address is refused as usage, exit 2, while a restart of an ordinary
         // silent address (NobodyAnswersTheRestart) gives no-answer, exit 1.
         return std::vector<std::string>{"restart", "255.255.255.255"};
     },
     "usage", 2},
    {"ValueOutOfRange",
     [](ResultCodeTest& t) {
         t.Appliance();
         // An out-of-range value counts as a usage error and gives exit 2, the same as a malformed
         // command line.
         return std::vector<std::string>{"config", "set", A, "TcpMTU=99"};
     },
     "usage", 2},
    {"PasswordFileUnreadable",
     [](ResultCodeTest&) {
         // No appliance is set up, yet bad-file is expected rather than no-answer, so the
         // unreadable password file must be reported before any contact with A.
         return std::vector<std::string>{"--password-file", "/nonexistent/pw", "info", A};
     },
     "bad-file", 2},
    {"DamagedFirmwareFile",
     [](ResultCodeTest& t) {
         t.Appliance();
         // The file exists but is not a firmware file, which gives the same bad-file code as a
         // file that cannot be read.
         return std::vector<std::string>{"upgrade", A,
                                         t.WriteFile("bad.bfu", "not a firmware file").string()};
     },
     "bad-file", 2},
    {"IniFileUnreadable",
     [](ResultCodeTest& t) {
         t.Appliance();
         // An ini file that cannot be read for apply gives bad-file with exit 2. Compare
         // TemplateNotWritable, where a failed write with --ini gives file-error with exit 1.
         return std::vector<std::string>{"config", "apply", A, "/nonexistent/unit.ini"};
     },
     "bad-file", 2},
    {"WrongPassword",
     [](ResultCodeTest& t) {
         // The appliance holds the digest of "x". The password given through OSTREL_PASSWORD
         // differs from it, so the login is refused.
         t.Appliance([](sim::ApplianceSettings& s) { s.record.Password = PasswordDigest("x"); });
         t.variables["OSTREL_PASSWORD"] = "wrong";
         return std::vector<std::string>{"info", A};
     },
     "bad-password", 1},
    {"WrongPasswordForAnUpgrade",
     [](ResultCodeTest& t) {
         t.Appliance([](sim::ApplianceSettings& s) { s.record.Password = PasswordDigest("x"); });
         t.variables["OSTREL_PASSWORD"] = "wrong";
         // The image is valid and newer, so bad-password shows that the failed login decides the
         // result before anything about the file does.
         return std::vector<std::string>{"upgrade", A, t.Image(V5_2_0_20)};
     },
     "bad-password", 1},
    {"NobodyAnswers",
     [](ResultCodeTest&) {
         return std::vector<std::string>{"status", SILENT};
     },
     "no-answer", 1},
    {"NobodyAnswersTheRestart",
     [](ResultCodeTest&) {
         return std::vector<std::string>{"restart", SILENT};
     },
     "no-answer", 1},
    {"UnsignedFileWithAKeyTrusted",
     [](ResultCodeTest& t) {
         t.Appliance();
         // Points the system key folder into the test's own folder, so the machine's real keys
         // play no part.
         t.keyFolders.System = t.folder / "keys";
         // Installs a freshly generated public key named "release". The image from Image() is
         // unsigned, so once any key is trusted the file is refused as untrusted-file.
         testsupport::InstallPublicKey(testsupport::NewSigningKey(), t.keyFolders.System,
                                       "release");
         return std::vector<std::string>{"upgrade", A, t.Image(V5_2_0_20)};
     },
     "untrusted-file", 1},
    {"OlderFirmware",
     [](ResultCodeTest& t) {
         t.Appliance();
         // A V3_0_2_0 image against an appliance at the standard version is refused, exit 1.
         return std::vector<std::string>{"upgrade", A, t.Image(V3_0_2_0)};
     },
     "refused", 1},
    {"StatusOfAFlashLoader",
     [](ResultCodeTest& t) {
         // An appliance that starts in its flash loader makes status end in refused instead of
         // reporting.
         t.Appliance([](sim::ApplianceSettings& s) { s.startInLoader = true; });
         return std::vector<std::string>{"status", A};
     },
     "refused", 1},
    {"FactoryResetNotConfirmed",
     [](ResultCodeTest& t) {
         t.Appliance();
         // No confirmation is supplied, so the factory reset ends in cancelled with exit 1.
         return std::vector<std::string>{"factory-reset", A};
     },
     "cancelled", 1},
    {"ConfigurationRejected",
     [](ResultCodeTest& t) {
         // rejectConfig makes the simulated appliance turn the record down, which gives not-taken.
         t.Appliance([](sim::ApplianceSettings& s) { s.rejectConfig = true; });
         return std::vector<std::string>{"config", "set", A, "UniqueName=lab-1"};
     },
     "not-taken", 1},
    {"ImageNotValidated",
     [](ResultCodeTest& t) {
         // failValidation makes the upgraded image fail its check on the appliance, which gives
         // flash-failed.
         t.Appliance([](sim::ApplianceSettings& s) { s.failValidation = true; });
         return std::vector<std::string>{"upgrade", A, t.Image(V5_2_0_20)};
     },
     "flash-failed", 1},
    {"BackOnTheOldVersion",
     [](ResultCodeTest& t) {
         // With nextFirmwareVersion cleared, the upgrade ends in version-mismatch.
         t.Appliance([](sim::ApplianceSettings& s) { s.nextFirmwareVersion.clear(); });
         return std::vector<std::string>{"upgrade", A, t.Image(V5_2_0_20)};
     },
     "version-mismatch", 1},
    {"TemplateNotWritable",
     [](ResultCodeTest& t) {
         t.Appliance();
         // The --ini target lies in a folder that does not exist, so writing the template fails
         // with file-error, exit 1.
         return std::vector<std::string>{"config", "get", A, "--ini", "/nonexistent/unit.ini"};
     },
     "file-error", 1},
    {"ExceptionEscapes",
     [](ResultCodeTest& t) {
         // With failVariables set, and no appliance added, the command is expected to end in the
         // internal code with exit 1.
         t.failVariables = true;
         return std::vector<std::string>{"info", A};
     },
     "internal", 1},
    {"BatchWithAUnitFailed",
     [](ResultCodeTest& t) {
         // The batch file lists only the silent address. The failure of that single unit gives the
         // batch's own code units-failed and exit 3, not the unit's no-answer.
         return std::vector<std::string>{
             "batch", t.WriteFile("fleet.txt", std::string(SILENT) + "\n").string()};
     },
     "units-failed", 3},
};

TEST_P(ResultCodeTableTest, TheResultCarriesTheCodeTheSchemaAndTheExitStatus) {
    const CodeCase& c = GetParam();
    // --json comes first so that every command, whatever its arguments, prints its result as a
    // JSON line.
    std::vector<std::string> args = {"--json"};
    // arrange runs before Run, so the appliances, variables and files it sets up are in place when
    // the command starts.
    const auto rest = c.arrange(*this);
    args.insert(args.end(), rest.begin(), rest.end());

    const int status = Run(args);

    // LastLine() is streamed into each failure message, so a mismatch shows the whole result line.
    EXPECT_EQ(status, c.exitStatus) << LastLine();
    // The null callback and allow_exceptions=false make malformed output parse to a discarded
    // value instead of throwing. The ASSERT below then fails cleanly on it.
    const auto result = nlohmann::json::parse(LastLine(), nullptr, false);
    ASSERT_TRUE(result.is_object()) << LastLine();
    // A result with no schema field yields 0 here and is compared with RESULT_SCHEMA.
    EXPECT_EQ(result.value("schema", 0), app::RESULT_SCHEMA) << LastLine();
    // A successful result must have ok true and no code field at all.
    if (std::string(c.code).empty()) {
        EXPECT_EQ(result.value("ok", false), true) << LastLine();
        EXPECT_FALSE(result.contains("code")) << LastLine();
        return;
    }
    // The default of true means a result with no ok field counts as a failure of this check.
    EXPECT_EQ(result.value("ok", true), false);
    EXPECT_EQ(result.value("code", ""), c.code) << LastLine();
    // The code is carried beside the English error text, not in place of it.
    EXPECT_FALSE(result.value("error", "").empty()) << LastLine();
    // Only the result line carries the schema; events before it do not.
    const auto lines = OutLines();
    // `i + 1 < size` stops before the last line, which is the result. With no lines, 1 < 0 is
    // false, so the size_t never wraps around.
    for (size_t i = 0; i + 1 < lines.size(); ++i) {
        EXPECT_THAT(lines[i], ::testing::Not(HasSubstr(R"("schema")"))) << lines[i];
    }
}

// The case name becomes the test name, so every name must be unique and a valid identifier.
INSTANTIATE_TEST_SUITE_P(Failures, ResultCodeTableTest, ::testing::ValuesIn(CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// The README's table names every code with the exit status it gives.
TEST(ResultCodeReadme, ListsEveryCodeWithItsExitStatus) {
    // ASSERT stops the test if the README cannot be opened, instead of reporting every code as
    // missing.
    std::ifstream in(OSTREL_README);
    ASSERT_TRUE(in.is_open());
    // Reads the whole file into one string. The extra parentheses around the first iterator keep
    // the line from parsing as a function declaration.
    const std::string readme((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
    // Each code must appear as a table row with its text and status, for example "| `usage` | 2
    // |", built from the same functions the program uses.
    for (const app::ResultCode code : app::AllResultCodes()) {
        EXPECT_THAT(readme, HasSubstr(std::string("| `") + app::ResultCodeText(code) + "` | " +
                                      std::to_string(app::ExitStatusOf(code)) + " |"))
            << app::ResultCodeText(code);
    }
}

// --backup saves the record as read before the change goes out; config
// apply takes the saved file back.
TEST_F(ResultCodeTest, BackupSavesTheRecordThatConfigApplyRestores) {
    // The saved file holds the password's digest, which must go back as it is.
    Appliance([](sim::ApplianceSettings& s) { s.record.Password = PasswordDigest("pw"); });
    // Matches the digest set just above, so the logins succeed.
    variables["OSTREL_PASSWORD"] = "pw";
    // A direct reference to the simulated appliance, so the test can read its record without
    // sending anything.
    sim::Appliance& appliance = appliances.at(APPLIANCE)->Model();
    // Kept so the final apply can be checked to bring the original name back.
    const std::string before = appliance.Record().UniqueName;

    // Nothing differs, or a dry run: nothing is saved.
    EXPECT_EQ(Run({"--json", "config", "set", APPLIANCE, "UniqueName=" + before, "--backup"}),
              cli::EXIT_DONE);
    // Setting the value the appliance already holds changes nothing, so --backup saves no file and
    // the result has no savedFile field.
    EXPECT_THAT(LastLine(), ::testing::Not(HasSubstr("savedFile")));
    // The dry run would change the name, but it sends nothing and likewise saves nothing.
    EXPECT_EQ(
        Run({"--json", "config", "set", APPLIANCE, "UniqueName=lab-9", "--backup", "--dry-run"}),
        cli::EXIT_DONE);
    EXPECT_THAT(LastLine(), ::testing::Not(HasSubstr("savedFile")));
    // After both runs the saved folder has not even been created.
    EXPECT_FALSE(std::filesystem::exists(folder / "state" / "ostrel" / "saved"));

    EXPECT_EQ(Run({"--json", "config", "set", APPLIANCE, "UniqueName=lab-9", "--backup"}),
              cli::EXIT_DONE);
    const auto result = nlohmann::json::parse(LastLine());
    // A missing savedFile field yields an empty path, which fails the is_regular_file check below.
    const std::filesystem::path saved = result.value("savedFile", "");
    // ASSERT, since the later checks and the apply all use this file.
    ASSERT_TRUE(std::filesystem::is_regular_file(saved)) << LastLine();
    EXPECT_EQ(saved.parent_path(), folder / "state" / "ostrel" / "saved");
    // Masking with perms::all leaves only the permission bits, which must be owner read and write
    // alone (0600), since the file holds the password digest.
    EXPECT_EQ(std::filesystem::status(saved).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_EQ(appliance.Record().UniqueName, "lab-9");

    // Applies the saved file, which holds the record as read before the change to lab-9.
    EXPECT_EQ(Run({"--json", "config", "apply", APPLIANCE, saved.string()}), cli::EXIT_DONE)
        << LastLine();
    // Only UniqueName is reported as changed. The password digest in the file equals the
    // appliance's own, so it is not counted as a change.
    EXPECT_THAT(LastLine(), HasSubstr(R"("changed":["UniqueName"])"));
    EXPECT_EQ(appliance.Record().UniqueName, before);
    // The digest went back exactly as it was saved, so it is not hashed a second time.
    EXPECT_EQ(appliance.Record().Password, PasswordDigest("pw"));
}

}  // namespace
}  // namespace ostrel::clitest
