#include "config/AtomicFile.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "config/TempFolder.h"

namespace ostrel {
namespace {

namespace fs = std::filesystem;
using test::ReadBytes;
using test::TempFolder;
using test::WriteBytes;

size_t EntriesIn(const fs::path& folder) {
    return static_cast<size_t>(std::distance(fs::directory_iterator(folder), {}));
}

TEST(ReplaceFileContent, CreatesOrReplacesAndLeavesNoTemporaryFile) {
    TempFolder folder;
    const fs::path file = folder.Path() / "a.ini";
    ASSERT_TRUE(ReplaceFileContent(file, "first"));
    ASSERT_TRUE(ReplaceFileContent(file, std::string("second\0with nul", 15)));
    EXPECT_EQ(ReadBytes(file), std::string("second\0with nul", 15));
    EXPECT_EQ(EntriesIn(folder.Path()), 1u);
}

TEST(ReplaceFileContent, KeepsThePermissionBits) {
    TempFolder folder;
    const fs::path file = folder.Path() / "a.ini";
    WriteBytes(file, "old");
    ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
    ASSERT_TRUE(ReplaceFileContent(file, "new"));
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
}

TEST(ReplaceFileContent, WritesThroughASymbolicLink) {
    TempFolder folder;
    const fs::path real = folder.Path() / "real.ini";
    const fs::path link = folder.Path() / "link.ini";
    WriteBytes(real, "old");
    fs::create_symlink(real, link);
    ASSERT_TRUE(ReplaceFileContent(link, "new"));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(ReadBytes(real), "new");
}

TEST(ReplaceFileContent, FailureLeavesNothingBehind) {
    TempFolder folder;
    EXPECT_FALSE(ReplaceFileContent(folder.Path() / "missing" / "a.ini", "x"));
    // A folder in the way of the rename.
    fs::create_directory(folder.Path() / "taken");
    fs::create_directory(folder.Path() / "taken" / "inside");
    EXPECT_FALSE(ReplaceFileContent(folder.Path() / "taken", "x"));
    EXPECT_EQ(EntriesIn(folder.Path()), 1u);
}

TEST(ReadWholeFile, TellsMissingFromUnreadable) {
    TempFolder folder;
    std::string bytes = "stale";
    EXPECT_EQ(ReadWholeFile(folder.Path() / "none", bytes), FileReadResult::Missing);
    EXPECT_EQ(ReadWholeFile(folder.Path() / "none" / "deeper", bytes), FileReadResult::Missing);
    EXPECT_EQ(ReadWholeFile(folder.Path(), bytes), FileReadResult::Failed);
    EXPECT_EQ(bytes, "");
    WriteBytes(folder.Path() / "f", "content");
    EXPECT_EQ(ReadWholeFile(folder.Path() / "f", bytes), FileReadResult::Ok);
    EXPECT_EQ(bytes, "content");
}

}  // namespace
}  // namespace ostrel
