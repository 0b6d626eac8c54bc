// Texts from Windows files and terminals that are not UTF-8: every one is
// read as Windows-1252, reaches the appliance as its byte, and leaves as
// valid UTF-8 JSON.
#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "CliFixture.h"
#include "config/TempFolder.h"
#include "link/Frame.h"

namespace ostrel::clitest {
namespace {

using ::testing::HasSubstr;

constexpr const char* MUELLER_UTF8 = "M\xC3\xBCller";
constexpr const char* MUELLER_ANSI = "M\xFCller";

using test::ReadBytes;

class TextInputTest : public CliTest {
  protected:
    // The appliance's template with one line changed, saved as given.
    std::filesystem::path TemplateWith(const std::string& from, const std::string& to) {
        // Fetching the current settings into unit.ini first means only the edited line differs
        // from what the appliance already has. `from` must occur in the template, because with
        // npos as its position std::string::replace throws std::out_of_range.
        auto ini = folder / "unit.ini";
        EXPECT_EQ(Run({"config", "get", APPLIANCE, "--ini", ini.string()}), cli::EXIT_DONE);
        std::string text = ReadBytes(ini);
        text.replace(text.find(from), from.size(), to);
        // Binary mode writes the edited bytes exactly as they are, including a lone non-UTF-8 byte
        // and any CR LF endings.
        std::ofstream(ini, std::ios::binary) << text;
        return ini;
    }

    // Every line written is JSON (parsing checks its UTF-8); the last one.
    nlohmann::json LastJson() {
        for (const auto& line : OutLines()) {
            EXPECT_TRUE(nlohmann::json::accept(line)) << line;
        }
        // Passing false for allow_exceptions turns an unparsable last line into a discarded value
        // instead of a throw, so the comparison that follows fails and the test does not abort.
        return nlohmann::json::parse(LastLine(), nullptr, false);
    }

    // The appliance's unique name as `config get --json` shows it.
    std::string ShownUniqueName() {
        EXPECT_EQ(Run({"--json", "config", "get", APPLIANCE}), cli::EXIT_DONE);
        // value() falls back to an empty string when UniqueName is absent, so a missing name shows
        // up as a plain mismatch.
        return LastJson()["config"].value("UniqueName", "");
    }
};

TEST_F(TextInputTest, AnsiIniFileSetsTheNameItMeans) {
    auto& appliance = AddAppliance(APPLIANCE);
    auto ini = TemplateWith("UniqueName=Ostrel-50", std::string("UniqueName=") + MUELLER_ANSI);
    EXPECT_EQ(Run({"--json", "config", "apply", APPLIANCE, ini.string()}), cli::EXIT_DONE);
    // Only UniqueName is reported as changed, which shows that the rest of the fetched template
    // came back unchanged.
    EXPECT_EQ(LastJson()["changed"], nlohmann::json::array({"UniqueName"}));
    EXPECT_EQ(appliance->Record().UniqueName, MUELLER_ANSI);  // one byte on the wire
    // Read back through --json, the stored one-byte form is shown in its two-byte UTF-8 form.
    EXPECT_EQ(ShownUniqueName(), MUELLER_UTF8);
}

TEST_F(TextInputTest, AnsiValueListGivesItsValueAndKeepsItsEncoding) {
    auto& appliance = AddAppliance(APPLIANCE);
    auto ini = TemplateWith("UniqueName=Ostrel-50", "UniqueName=file@names.txt");
    // A value list of two CRLF-terminated names; each apply of the same ini takes the next name
    // from it.
    WriteFile("names.txt", std::string(MUELLER_ANSI) + "\r\nZ\xFCrich\r\n");
    EXPECT_EQ(Run({"--json", "config", "apply", APPLIANCE, ini.string()}), cli::EXIT_DONE);
    EXPECT_EQ(appliance->Record().UniqueName, MUELLER_ANSI);
    // The .asg file beside the list records the value just assigned, written in the list's own
    // one-byte encoding rather than converted to UTF-8.
    EXPECT_EQ(ReadBytes(folder / "names.txt.asg"), MUELLER_ANSI);
    // A second apply of the unchanged ini moves on to the second name in the list.
    EXPECT_EQ(Run({"--json", "config", "apply", APPLIANCE, ini.string()}), cli::EXIT_DONE);
    EXPECT_EQ(appliance->Record().UniqueName, "Z\xFCrich");
    EXPECT_EQ(ShownUniqueName(), "Z\xC3\xBCrich");
}

TEST_F(TextInputTest, AnsiArgumentSetsTheNameItMeans) {
    auto& appliance = AddAppliance(APPLIANCE);
    EXPECT_EQ(
        Run({"--json", "config", "set", APPLIANCE, std::string("UniqueName=") + MUELLER_ANSI}),
        cli::EXIT_DONE);
    EXPECT_EQ(appliance->Record().UniqueName, MUELLER_ANSI);
    EXPECT_EQ(ShownUniqueName(), MUELLER_UTF8);
}

TEST_F(TextInputTest, StrayBytesInArgumentsGiveValidJsonErrors) {
    AddAppliance(APPLIANCE);
    // A stray byte after the address makes this a usage error, and the error text carries that
    // byte as a two-byte UTF-8 sequence so the JSON stays valid.
    EXPECT_EQ(Run({"--json", "info", "192.168.1.50\xA0"}), cli::EXIT_USAGE);
    EXPECT_EQ(LastJson()["error"],
              "'192.168.1.50\xC2\xA0' is not an appliance address (dotted IPv4)");
    // Even a top-level argument made of one stray byte gives a JSON error rather than invalid
    // output.
    EXPECT_EQ(Run({"--json", "\xFF"}), cli::EXIT_USAGE);
    EXPECT_THAT(LastJson().value("error", ""), HasSubstr("\xC3\xBF"));
    // Both refusals happen before anything reaches the appliance.
    EXPECT_TRUE(Sent().empty());
}

TEST_F(TextInputTest, Utf16IniFileIsRefusedAndLeftAlone) {
    AddAppliance(APPLIANCE);
    // Six bytes: a UTF-16 byte order mark and two wide characters. The explicit length keeps the
    // embedded NULs, which a C-string constructor would stop at.
    const std::string utf16("\xFF\xFE[\0O\0", 6);
    auto ini = WriteFile("wide.ini", utf16);
    EXPECT_EQ(Run({"--json", "config", "apply", APPLIANCE, ini.string()}), cli::EXIT_USAGE);
    EXPECT_EQ(LastJson()["error"], ini.string() + " is saved as UTF-16; save it as UTF-8 or ANSI");
    EXPECT_EQ(SentCount(CMD_SET_CONFIG), 0);
    // The refused file is byte-for-byte what was written, so the check neither converted nor
    // rewrote it.
    EXPECT_EQ(ReadBytes(ini), utf16);
}

TEST_F(TextInputTest, WhatEscapesACommandIsOneJsonLineNotAnAbort) {
    AddAppliance(APPLIANCE);
    // The environment is read for the password: make that fail.
    failVariables = true;
    EXPECT_EQ(Run({"--json", "info", APPLIANCE}), cli::EXIT_FAILED);
    EXPECT_EQ(LastLine(),
              R"({"ok":false,"command":"info","error":"internal error: no environment","code":"internal","schema":1})");
    // Without --json the same failure goes to stderr with the program's prefix and gives the same
    // exit status.
    EXPECT_EQ(Run({"info", APPLIANCE}), cli::EXIT_FAILED);
    EXPECT_THAT(Err(), HasSubstr("ostrel: internal error: no environment\n"));
}

}  // namespace
}  // namespace ostrel::clitest
