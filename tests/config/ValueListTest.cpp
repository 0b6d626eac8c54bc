/*
 * Tests of TakeNextValueFromList, which hands out one line of a list file per call and records the
 * last one given in an assignment file beside the list, named by AssignmentFileName. Each call
 * reads the list and finds the line after the recorded value. It writes that line back as the new
 * assignment and returns it. At the end of the list it returns an empty string and shows one
 * message through the prompter. The fixture gives each test a fresh folder and prompter, and its
 * helpers Take and Assigned wrap one call and one read of the assignment file; IsListInFolder,
 * tested last, decides whether a written list name stays inside a folder.
 */
#include "config/ValueList.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "config/TempFolder.h"
#include "platform/ScriptedPrompter.h"

namespace ostrel {
namespace {

using test::ReadBytes;
using test::TempFolder;
using test::WriteBytes;

class ValueListTest : public ::testing::Test {
  protected:
    void SetUp() override { list = folder.File("names.txt"); }
    std::string Take() { return TakeNextValueFromList(list, prompter); }
    std::string Assigned() { return ReadBytes(AssignmentFileName(list)); }

    TempFolder folder;
    ScriptedPrompter prompter;
    std::string list;
};

TEST_F(ValueListTest, AssignmentFileIsTheListNameWithAsg) {
    EXPECT_EQ(AssignmentFileName("/x/names.txt"), "/x/names.txt.asg");
}

TEST_F(ValueListTest, GivesValuesInOrderThenSaysTheListIsExhausted) {
    // Spaces around a value are trimmed and lines holding only spaces or nothing are skipped, so
    // only alpha and beta count as values.
    WriteBytes(list, "  alpha  \n\n   \nbeta\n");
    EXPECT_EQ(Take(), "alpha");
    EXPECT_EQ(Assigned(), "alpha");
    EXPECT_EQ(Take(), "beta");
    EXPECT_EQ(Assigned(), "beta");
    EXPECT_TRUE(prompter.MessageTexts().empty());

    // Past the last value the call returns empty and leaves the assignment file at the last value
    // given.
    EXPECT_EQ(Take(), "");
    EXPECT_EQ(Assigned(), "beta");
    EXPECT_EQ(prompter.MessageTexts(),
              std::vector<std::string>{"Configuration file '" + list + "' is exhausted."});
    EXPECT_EQ(prompter.Messages()[0].caption, APPLICATION_TITLE);
    EXPECT_EQ(prompter.Messages()[0].buttons, MessageButtons::Ok);
}

struct ListCase {
    const char* name;
    const char* list;
    const char* assigned;  // nullptr: no assignment file
    const char* expected;
    bool exhausted;
};

TEST_F(ValueListTest, WhereTheListGoesOn) {
    // A recorded value that is not in the list starts again from the top, while a recorded value
    // on the last line ends the list. The tab cases show that tabs are not trimmed, so '\tbeta'
    // and 'beta' are different lines. An empty list counts as exhausted only when nothing was
    // recorded.
    const ListCase cases[] = {
        {"a value no longer listed restarts the list", "a\nb\n", "gone", "a", false},
        {"values compare with their letter case", "alpha\nbeta\n", "Alpha", "alpha", false},
        {"a tab stays part of the value", "\tbeta\nbeta\n", "beta", "", true},
        {"the tab line is a value of its own", "\tbeta\nbeta\n", nullptr, "\tbeta", false},
        {"CR LF and a byte-order mark",
         "\xEF\xBB\xBF"
         "one\r\ntwo\r\n",
         "one", "two", false},
        {"a line end after the assigned value", "one\ntwo\nthree", "one\n", "two", false},
        {"the last line needs no end", "one\ntwo", "one", "two", false},
        {"an empty list with nothing given out", "\n \n", nullptr, "", true},
        {"an empty list after a value was given out", "", "old", "", false},
    };
    for (const ListCase& c : cases) {
        SCOPED_TRACE(c.name);
        prompter.Clear();
        WriteBytes(list, c.list);
        // Remove any assignment left by the previous case so that each case starts from its own
        // state.
        std::filesystem::remove(AssignmentFileName(list));
        if (c.assigned) {
            WriteBytes(AssignmentFileName(list), c.assigned);
        }
        EXPECT_EQ(Take(), c.expected);
        EXPECT_EQ(prompter.MessageTexts().size(), c.exhausted ? 1u : 0u);
        // When a value is given the file must hold it; otherwise it keeps what the case wrote, and
        // a missing file reads as empty.
        const std::string expectedAssigned =
            *c.expected ? c.expected : (c.assigned ? c.assigned : "");
        EXPECT_EQ(Assigned(), expectedAssigned);
    }
}

TEST_F(ValueListTest, AListThatCannotBeOpenedIsReported) {
    // The list has not been written yet, so this call finds no file to open.
    EXPECT_EQ(Take(), "");
    std::filesystem::create_directory(folder.Path() / "folder.txt");
    EXPECT_EQ(TakeNextValueFromList(folder.File("folder.txt"), prompter), "");
    EXPECT_EQ(prompter.MessageTexts(),
              (std::vector<std::string>{
                  "Configuration file '" + list + "' could not be opened.",
                  "Configuration file '" + folder.File("folder.txt") + "' could not be opened."}));
    // Failed opens must not create an assignment file.
    EXPECT_FALSE(std::filesystem::exists(AssignmentFileName(list)));
}

TEST_F(ValueListTest, AnUnwritableAssignmentGivesTheSameValueAgain) {
    WriteBytes(list, "a\nb\n");
    // A folder where the assignment file would go: the write fails unreported.
    std::filesystem::create_directory(AssignmentFileName(list));
    // The subfolder keeps that folder non-empty.
    std::filesystem::create_directory(AssignmentFileName(list) + "/x");
    EXPECT_EQ(Take(), "a");
    // With no assignment recorded, the second call starts from the top again and gives the same
    // value.
    EXPECT_EQ(Take(), "a");
    EXPECT_TRUE(prompter.MessageTexts().empty());
}

TEST_F(ValueListTest, AnAnsiListKeepsItsEncodingAndAUtf16OneIsRefused) {
    WriteBytes(list, "M\xFCller\r\nZ\xFCrich\r\n");
    // The list is not valid UTF-8, so the value comes back converted to UTF-8, with two bytes for
    // the one non-ASCII byte.
    EXPECT_EQ(Take(), "M\xC3\xBCller");
    // The assignment file keeps the list's own bytes, so the next call can match it against the
    // list and move on to the second line.
    EXPECT_EQ(Assigned(), "M\xFCller");
    EXPECT_EQ(Take(), "Z\xC3\xBCrich");

    WriteBytes(list, std::string("\xFF\xFE"
                                 "a\0",
                                 4));
    // The file starts with FF FE, which the call takes as UTF-16 and refuses with the message
    // checked below.
    EXPECT_EQ(Take(), "");
    EXPECT_EQ(prompter.MessageTexts().back(),
              list + " is saved as UTF-16; save it as UTF-8 or ANSI");
}

TEST_F(ValueListTest, TheAssignmentFileIsNeverWiderThanTheList) {
    WriteBytes(list, "secret-1\nsecret-2\n");
    ASSERT_EQ(::chmod(list.c_str(), 0600), 0);
    WriteBytes(AssignmentFileName(list), "");
    ASSERT_EQ(::chmod(AssignmentFileName(list).c_str(), 0644), 0);
    EXPECT_EQ(Take(), "secret-1");
    struct stat info {};
    ASSERT_EQ(::stat(AssignmentFileName(list).c_str(), &info), 0);
    // No group or other permission bits may remain, even though the assignment file already
    // existed with mode 0644 before the call.
    EXPECT_EQ(info.st_mode & 0077, 0u);
}

struct ListPlace {
    const char* Name;
    const char* Written;
    bool Inside;
};

class ListPlaceTest : public ::testing::TestWithParam<ListPlace> {};

TEST_P(ListPlaceTest, OnlyTheBundlesFolderAndBelow) {
    TempFolder folder;
    std::filesystem::create_directory(folder.File("lists"));
    // The link points outside the folder, so a name that goes through it must be refused even
    // though it reads as lying below the folder.
    std::filesystem::create_symlink("/etc", folder.File("out"));
    std::string written = GetParam().Written;
    // Names starting with FOLDER/ become absolute paths inside the temporary folder: substr(7)
    // drops those seven characters and the rest is joined onto the real path.
    if (written.rfind("FOLDER/", 0) == 0) {
        written = folder.File(written.substr(7));
    }
    EXPECT_EQ(IsListInFolder(written, folder.Path()), GetParam().Inside);
}

// Relative names are taken against the folder. Climbing out with '..', an absolute path elsewhere,
// the folder itself and an empty name are all refused. The last argument names each case after its
// Name field.
INSTANTIATE_TEST_SUITE_P(
    Names, ListPlaceTest,
    ::testing::Values(ListPlace{"Beside", "names.txt", true},
                      ListPlace{"Below", "lists/names.txt", true},
                      ListPlace{"DownAndBack", "lists/../names.txt", true},
                      ListPlace{"Parent", "../secret.key", false},
                      ListPlace{"DeepClimb", "lists/../../secret.key", false},
                      ListPlace{"Absolute", "/home/op/.ssh/id_ed25519", false},
                      ListPlace{"AbsoluteInside", "FOLDER/lists/names.txt", true},
                      ListPlace{"ThroughALink", "out/passwd", false},
                      ListPlace{"TheFolderItself", ".", false}, ListPlace{"Empty", "", false}),
    [](const ::testing::TestParamInfo<ListPlace>& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace ostrel
