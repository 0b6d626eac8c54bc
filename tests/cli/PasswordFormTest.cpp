// The command line reads a typed password as the window does, from every
// source it takes one from.
#include <gmock/gmock.h>

#include <fstream>

#include "CliFixture.h"
#include "link/Frame.h"
#include "link/Sha.h"
#include "support/PasswordFormCases.h"

namespace ostrel::clitest {
namespace {

enum class Source { File, Environment, Terminal };

struct PasswordSourceCase {
    testsupport::PasswordFormCase Form;
    Source From;
};

std::string SourceName(Source source) {
    switch (source) {
        case Source::File:
            return "PasswordFile";
        case Source::Environment:
            return "Environment";
        default:
            return "Terminal";
    }
}

void PrintTo(const PasswordSourceCase& c, std::ostream* out) {
    *out << '"' << c.Form.Typed << "\" from " << SourceName(c.From) << " against \""
         << c.Form.OnDevice << '"';
}

std::vector<PasswordSourceCase> AllCases() {
    std::vector<PasswordSourceCase> cases;
    for (const auto& form : testsupport::PasswordFormCases()) {
        for (Source source : {Source::File, Source::Environment, Source::Terminal}) {
            cases.push_back({form, source});
        }
    }
    return cases;
}

class PasswordFormTest : public CliTest, public ::testing::WithParamInterface<PasswordSourceCase> {};

TEST_P(PasswordFormTest, LogsInWhereTheWindowLogsIn) {
    const auto& [form, source] = GetParam();
    AddAppliance(APPLIANCE)->SetPassword(form.OnDevice);
    std::vector<std::string> args = {"--json"};
    switch (source) {
        case Source::File:
            args.push_back("--password-file");
            args.push_back(WriteFile("pw", std::string(form.Typed) + "\n").string());
            break;
        case Source::Environment:
            variables["OSTREL_PASSWORD"] = form.Typed;
            break;
        case Source::Terminal:
            inputIsTerminal = true;
            answers = {form.Typed};
            break;
    }
    args.push_back("info");
    args.push_back(APPLIANCE);
    EXPECT_EQ(Run(args), form.LogsIn ? cli::EXIT_DONE : cli::EXIT_FAILED);
    if (!form.LogsIn) {
        EXPECT_THAT(LastLine(), ::testing::HasSubstr(R"("error":"Invalid password")"));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, PasswordFormTest, ::testing::ValuesIn(AllCases()),
                         [](const ::testing::TestParamInfo<PasswordSourceCase>& info) {
                             return std::string(info.param.Form.Name) + "From" +
                                    SourceName(info.param.From);
                         });

// A device configuration file's password is typed text too: the appliance
// stores the password that a login typed the same way gives.
TEST_F(CliTest, AConfigurationFilePasswordTakesSpacesAsPlus) {
    auto& appliance = AddAppliance(APPLIANCE);
    const auto ini = folder / "unit.ini";
    ASSERT_EQ(Run({"config", "get", APPLIANCE, "--ini", ini.string()}), cli::EXIT_DONE);
    std::ifstream in(ini);
    std::string text, line;
    while (std::getline(in, line)) {
        text += (line.rfind("Password=", 0) == 0 ? "Password=two words" : line) + "\n";
    }
    in.close();
    WriteFile("unit.ini", text);
    ASSERT_EQ(Run({"config", "apply", APPLIANCE, ini.string()}), cli::EXIT_DONE);
    EXPECT_EQ(appliance->Record().Password, PasswordDigest("two+words"));
}

}  // namespace
}  // namespace ostrel::clitest
