// The bash completion made from the command table, run by bash itself in a
// folder of sample files.
#include <gmock/gmock.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "cli/CommandTable.h"
#include "support/ChildProcess.h"

namespace ostrel::cli {
namespace {

struct CompletionCase {
    const char* name;
    const char* line;      // what is typed; the last word is being completed
    const char* expected;  // COMPREPLY, sorted, one space between
};

// Lets gtest print a failing case as its quoted typed line instead of the struct's raw bytes.
void PrintTo(const CompletionCase& c, std::ostream* out) {
    *out << '"' << c.line << '"';
}

class BashCompletionTest : public ::testing::TestWithParam<CompletionCase> {
  protected:
    // Runs once for the whole suite. It creates a randomly named folder holding a subfolder fw,
    // three sample files and the generated completion script, and the script itself shows up
    // wherever any file is offered.
    static void SetUpTestSuite() {
        folder = std::filesystem::temp_directory_path() /
                 ("ostrel-completion-" + std::to_string(std::random_device{}()));
        std::filesystem::create_directories(folder / "fw");
        for (const char* name : {"app.bfu", "lab.ini", "fleet.txt"}) {
            std::ofstream(folder / name) << "x";
        }
        std::ofstream(folder / "completion.bash") << OstrelBashCompletion();
    }
    static void TearDownTestSuite() {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    static std::filesystem::path folder;
};

// The static folder needs this single definition outside the class.
std::filesystem::path BashCompletionTest::folder;

TEST_P(BashCompletionTest, OffersWhatTheTableSays) {
    // The line is split into words as bash would; a trailing space starts a
    // new, empty word.
    const std::string script =
        "cd '" + folder.string() +
        "' && source ./completion.bash && "
        "read -ra COMP_WORDS <<< \"$1\"; [[ $1 == *' ' ]] && COMP_WORDS+=(''); "
        "COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _ostrel; "
        "printf '%s\\n' \"${COMPREPLY[@]}\" | sort | paste -sd ' '";
    std::string output;
    ASSERT_EQ(
        testsupport::RunProgram("/bin/bash", {"-c", script, "bash", GetParam().line}, &output), 0);
    // paste ends its output with a newline, which is stripped so an empty reply compares equal to
    // "".
    while (!output.empty() && output.back() == '\n') {
        output.pop_back();
    }
    EXPECT_EQ(output, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Ostrel, BashCompletionTest,
    ::testing::Values(
        CompletionCase{"FirstWord", "ostrel up", "upgrade"},
        CompletionCase{"GroupSecondWord", "ostrel config a", "apply"},
        CompletionCase{"AfterAGlobalOptionsValue", "ostrel --port 9 st", "status"},
        CompletionCase{"CommandOptions", "ostrel upgrade 10.0.0.5 --no", "--no-restart"},
        CompletionCase{"GlobalOptionsToo", "ostrel info --pa", "--password-file"},
        CompletionCase{"FirmwareFile", "ostrel upgrade 10.0.0.5 ", "app.bfu fw"},
        CompletionCase{"ConfigurationFile", "ostrel config apply 10.0.0.5 ", "fw lab.ini"},
        CompletionCase{"NothingForAnAddress", "ostrel upgrade ", ""},
        CompletionCase{"ScriptIsAnyFile", "ostrel batch ",
                       "app.bfu completion.bash fleet.txt fw lab.ini"},
        CompletionCase{"OptionValueFile", "ostrel config get 10.0.0.5 --ini ", "fw lab.ini"},
        CompletionCase{"InventoryScript", "ostrel inventory ",
                       "app.bfu completion.bash fleet.txt fw lab.ini"},
        CompletionCase{"InventoryBaseline", "ostrel inventory fleet.txt --baseline ", "fw lab.ini"},
        CompletionCase{"OptionValueFree", "ostrel batch s --parallel ", ""},
        CompletionCase{"HelpTakesACommand", "ostrel help ex", "exporter"}),
    [](const ::testing::TestParamInfo<CompletionCase>& info) { return info.param.name; });

// Each table entry's first word, the part before any space as in a group entry, must appear in the
// script. The script must also register _ostrel as the completion function for ostrel.
TEST(OstrelCompletionCommandTest, EveryCommandIsOffered) {
    const std::string script = OstrelBashCompletion();
    for (const auto& entry : CommandTable()) {
        const std::string name = entry.name;
        EXPECT_THAT(script, ::testing::HasSubstr(name.substr(0, name.find(' ')))) << name;
    }
    EXPECT_THAT(script, ::testing::HasSubstr("complete -F _ostrel ostrel"));
}

}  // namespace
}  // namespace ostrel::cli
