/*
 * Tests the trimming helpers against a table of cases. The owning and view forms must cut the
 * chosen blank characters at both ends, and the end-only view at the end alone. The default
 * WHITE_SPACE set must match the C-locale std::isspace.
 */
#include "platform/TextTrim.h"

#include <gtest/gtest.h>

#include <cctype>

namespace ostrel {
namespace {

struct TrimCase {
    std::string name;
    std::string text;
    std::string blank;
    std::string trimmed;
    std::string trimmedEnd;
};

// Failure messages and --gtest_list_tests show the case by its name.
void PrintTo(const TrimCase& c, std::ostream* os) {
    *os << c.name;
}

class TextTrimTest : public ::testing::TestWithParam<TrimCase> {};

TEST_P(TextTrimTest, CutsTheBlankCharactersAtTheEnds) {
    const TrimCase& c = GetParam();
    EXPECT_EQ(Trimmed(c.text, c.blank), c.trimmed);
    EXPECT_EQ(TrimmedView(c.text, c.blank), c.trimmed);
    // TrimmedEndView keeps leading blanks, as the KeepsInnerSpace and ChosenSet rows show.
    EXPECT_EQ(TrimmedEndView(c.text, c.blank), c.trimmedEnd);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TextTrimTest,
    ::testing::Values(TrimCase{"Empty", "", std::string(WHITE_SPACE), "", ""},
                      TrimCase{"OnlyWhiteSpace", " \t\r\n\v\f", std::string(WHITE_SPACE), "", ""},
                      TrimCase{"Untouched", "x", std::string(WHITE_SPACE), "x", "x"},
                      TrimCase{"KeepsInnerSpace", " \t\v\f\r\nword word\r\n\t ",
                               std::string(WHITE_SPACE), "word word", " \t\v\f\r\nword word"},
                      // Only ASCII white space: a UTF-8 no-break space is text.
                      TrimCase{"NoBreakSpaceIsText", "\xC2\xA0x\xC2\xA0", std::string(WHITE_SPACE),
                               "\xC2\xA0x\xC2\xA0", "\xC2\xA0x\xC2\xA0"},
                      TrimCase{"SpacesOnly", "\t a \t", " ", "\t a \t", "\t a \t"},
                      TrimCase{"ChosenSet", " \r:x \r", " \r", ":x", " \r:x"}),
    [](const ::testing::TestParamInfo<TrimCase>& info) { return info.param.name; });

// The helpers it replaces asked std::isspace; tests run in the "C" locale.
TEST(TextTrim, WhiteSpaceIsTheCLocaleSet) {
    // Covers all 256 byte values. The int passed to std::isspace stays in 0..255, so the call is
    // defined, and the cast hands IsWhiteSpace the same byte as a char.
    for (int c = 0; c < 256; ++c) {
        EXPECT_EQ(IsWhiteSpace(static_cast<char>(c)), std::isspace(c) != 0) << c;
    }
}

}  // namespace
}  // namespace ostrel
