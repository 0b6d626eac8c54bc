/*
 * Tests IniText, which parses configuration text held in memory. Find returns the value for a
 * section and key, Entries lists what Find can read, Set changes one value, and Bytes returns the
 * text. Section and key names match in any letter case. The first duplicate key and the first
 * section of a name win, lines starting with ; or # are comments, and a header needs its closing
 * bracket. Set changes as few bytes as it can, keeps the text's line ends and tells whether
 * anything changed.
 */
#include "config/IniText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ostrel {
namespace {

// "[ alpha ] trailing text" still counts as a header. It opens a second Alpha section, whose keys
// Find ignores.
const char* const kSample =
    "; leading comment\n"
    "orphan=before any section\n"
    "[Alpha]\n"
    "  Name =  spaced value \t\n"
    "# hash comment=not a key\n"
    "; semi=not a key\n"
    "dup=first\n"
    "dup=second\n"
    "inline=a ; b\n"
    "quoted=\"q\"\n"
    "noequals\n"
    "=empty key\n"
    "eq=a=b\n"
    "[broken\n"
    "after=broken header\n"
    "[ alpha ] trailing text\n"
    "dup=other section of the same name\n"
    "late=only in the second Alpha\n"
    "[Beta]\n"
    "name=beta\n";

struct FindCase {
    const char* section;
    const char* key;
    const char* expected;  // nullptr: not found
};

TEST(IniText, FindFollowsTheFormatRules) {
    // Each case looks up one section and key and expects a value, or nothing.
    const IniText ini(kSample);
    const FindCase cases[] = {
        {"Alpha", "Name", "spaced value"},    // white space around key and value dropped
        {"ALPHA", "name", "spaced value"},    // names match in any letter case
        {"Alpha", "dup", "first"},            // first duplicate key wins
        {"Alpha", "inline", "a ; b"},         // no comments at the end of a value
        {"Alpha", "quoted", "\"q\""},         // no quoting
        {"Alpha", "eq", "a=b"},               // split at the first "="
        {"Alpha", "after", "broken header"},  // "[broken" is not a header
        {"Alpha", "late", nullptr},           // a second section of the name is ignored
        {"Alpha", "# hash comment", nullptr},
        {"Alpha", "; semi", nullptr},
        {"Alpha", "noequals", nullptr},
        {"Alpha", "", nullptr},
        {"Alpha", "orphan", nullptr},  // lines before the first header
        {"", "orphan", nullptr},
        {"Beta", "name", "beta"},
        {"Gamma", "name", nullptr},
    };
    for (const FindCase& c : cases) {
        auto value = ini.Find(c.section, c.key);
        SCOPED_TRACE(std::string(c.section) + "/" + c.key);
        if (c.expected) {
            ASSERT_TRUE(value.has_value());
            EXPECT_EQ(*value, c.expected);
        } else {
            EXPECT_FALSE(value.has_value());
        }
    }
}

TEST(IniText, UnchangedTextKeepsEveryByte) {
    // A byte order mark, mixed CR LF and LF ends and no final line end all survive a parse
    // followed by Bytes.
    const std::string mixed = "\xEF\xBB\xBF[S]\r\nk=v\nx=\xC3\xA9t\xC3\xA9\r\n\r\n; end";
    EXPECT_EQ(IniText(mixed).Bytes(), mixed);
    EXPECT_EQ(IniText(kSample).Bytes(), kSample);
    EXPECT_EQ(IniText("").Bytes(), "");
}

struct SetCase {
    const char* name;
    const char* before;
    const char* section;
    const char* key;
    const char* value;
    const char* after;
};

TEST(IniText, SetChangesOnlyWhatItMust) {
    // A replaced value takes everything after "=" up to the line end, so "; x" goes too. Each CR
    // and each LF in a value becomes one space, so a value cannot start a new header line.
    const SetCase cases[] = {
        {"new file", "", "S", "k", "v", "[S]\nk=v\n"},
        {"replace keeps key spelling and spacing", "[S]\r\n  Key =  old ; x\r\nz=1\r\n", "s", "KEY",
         "new", "[S]\r\n  Key =  new\r\nz=1\r\n"},
        {"empty value leaves nothing after =", "[S]\nk = old\n", "S", "k", "", "[S]\nk =\n"},
        {"first duplicate replaced", "[S]\nk=1\nk=2\n", "S", "k", "3", "[S]\nk=3\nk=2\n"},
        {"added after the section's last value", "[A]\na=1\n\n; about B\n[B]\nb=2\n", "A", "n", "x",
         "[A]\na=1\nn=x\n\n; about B\n[B]\nb=2\n"},
        {"added right after an empty section's header", "[A]\n\n[B]\n", "A", "n", "x",
         "[A]\nn=x\n\n[B]\n"},
        {"added to a last line without an end", "[A]\na=1", "A", "n", "x", "[A]\na=1\nn=x\n"},
        {"new section at the end, CR LF kept", "; c\r\n[A]\r\na=1\r\n", "B", "k", "v",
         "; c\r\n[A]\r\na=1\r\n[B]\r\nk=v\r\n"},
        {"line breaks in a value become spaces", "[S]\n", "S", "k", "a\r\n[X]\nb",
         "[S]\nk=a  [X] b\n"},
        {"UTF-8 passed through", "\xEF\xBB\xBF[S]\nk=\xE2\x82\xAC\n", "S", "k", "\xC3\xA9t\xC3\xA9",
         "\xEF\xBB\xBF[S]\nk=\xC3\xA9t\xC3\xA9\n"},
    };
    for (const SetCase& c : cases) {
        SCOPED_TRACE(c.name);
        IniText ini(c.before);
        ini.Set(c.section, c.key, c.value);
        EXPECT_EQ(ini.Bytes(), c.after);
    }
}

TEST(IniText, EntriesAreWhatFindReads) {
    const IniText ini(kSample);
    std::vector<std::string> listed;
    for (const IniText::Entry& entry : ini.Entries()) {
        listed.push_back(entry.section + "/" + entry.key + "=" + entry.value);
        // Every listed entry gives back the same value from Find. Shadowed duplicates and the
        // second Alpha section are not listed.
        EXPECT_EQ(ini.Find(entry.section, entry.key), entry.value);
    }
    EXPECT_EQ(listed,
              (std::vector<std::string>{"Alpha/Name=spaced value", "Alpha/dup=first",
                                        "Alpha/inline=a ; b", "Alpha/quoted=\"q\"", "Alpha/eq=a=b",
                                        "Alpha/after=broken header", "Beta/name=beta"}));
}

TEST(IniText, SetTellsWhetherTheBytesChanged) {
    IniText ini("[S]\nk = v\n");
    // Setting the same value, with names in other letter cases, changes no byte and returns false.
    EXPECT_FALSE(ini.Set("s", "K", "v"));
    EXPECT_TRUE(ini.Set("S", "k", "w"));
    EXPECT_EQ(ini.Bytes(), "[S]\nk = w\n");
}

TEST(IniText, ByteOrderMarkIsNotPartOfTheFirstHeader) {
    // The mark before the first header does not hide section S.
    IniText ini("\xEF\xBB\xBF[S]\nk=v\n");
    EXPECT_EQ(ini.Find("S", "k"), "v");
}

}  // namespace
}  // namespace ostrel
