// The command line reads a typed password as the window does, from every
// source it takes one from.
#include <gmock/gmock.h>

#include "CliFixture.h"
#include "link/Frame.h"
#include "support/PasswordFormCases.h"

namespace ostrel::clitest {
namespace {

// The three places a password is read from; each form case runs once from each.
enum class Source { File, Environment, Terminal };

struct PasswordSourceCase {
    testsupport::PasswordFormCase Form;
    Source From;
};

// The default branch serves Terminal.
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

// Shows a case as the typed text, its source and the password held on the appliance, so a failing
// case is readable.
void PrintTo(const PasswordSourceCase& c, std::ostream* out) {
    *out << '"' << c.Form.Typed << "\" from " << SourceName(c.From) << " against \""
         << c.Form.OnDevice << '"';
}

std::vector<PasswordSourceCase> AllCases() {
    // Pairs each form case with each of the three sources, so N form cases make 3N test cases.
    std::vector<PasswordSourceCase> cases;
    for (const auto& form : testsupport::PasswordFormCases()) {
        for (Source source : {Source::File, Source::Environment, Source::Terminal}) {
            cases.push_back({form, source});
        }
    }
    return cases;
}

class PasswordFormTest : public CliTest,
                         public ::testing::WithParamInterface<PasswordSourceCase> {};

TEST_P(PasswordFormTest, LogsInWhereTheWindowLogsIn) {
    const auto& [form, source] = GetParam();
    // The appliance holds form.OnDevice as its password, and the program is given form.Typed.
    AddAppliance(APPLIANCE)->SetPassword(form.OnDevice);
    std::vector<std::string> args = {"--json"};
    switch (source) {
        case Source::File:
            args.push_back("--password-file");
            // The file holds the typed text followed by a newline, and the outcome must still
            // match form.LogsIn.
            args.push_back(WriteFile("pw", std::string(form.Typed) + "\n").string());
            break;
        case Source::Environment:
            variables["OSTREL_PASSWORD"] = form.Typed;
            break;
        case Source::Terminal:
            // Input is marked as a terminal, and the typed text is queued as the prompt's answer.
            inputIsTerminal = true;
            answers = {form.Typed};
            break;
    }
    args.push_back("info");
    args.push_back(APPLIANCE);
    // The expected exit code follows form.LogsIn, and a refused login must report Invalid
    // password.
    EXPECT_EQ(Run(args), form.LogsIn ? cli::EXIT_DONE : cli::EXIT_FAILED);
    if (!form.LogsIn) {
        EXPECT_THAT(LastLine(), ::testing::HasSubstr(R"("error":"Invalid password")"));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, PasswordFormTest, ::testing::ValuesIn(AllCases()),
                         [](const ::testing::TestParamInfo<PasswordSourceCase>& info) {
                             // Names each test as the form's name, then "From", then the source,
                             // for example ending in FromEnvironment.
                             return std::string(info.param.Form.Name) + "From" +
                                    SourceName(info.param.From);
                         });

}  // namespace
}  // namespace ostrel::clitest
