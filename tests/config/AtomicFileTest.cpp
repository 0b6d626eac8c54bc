/*
 * Exercises ReplaceFileContent and ReadWholeFile on a real temporary folder using POSIX calls.
 * Each test makes its own TempFolder and sets up files, links, a pipe or directories. It then
 * calls ReplaceFileContent and inspects the result through stat, directory listings and byte
 * reads. The cases show that a replace leaves no temporary file behind and keeps or caps the
 * permission bits. They also show that it swaps out a symbolic link instead of writing through it,
 * refuses a FIFO and removes only temporary files left by a dead writer. ReadWholeFile is shown to
 * tell a missing file from one it could not read.
 */
#include "config/AtomicFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "config/TempFolder.h"

namespace ostrel {
namespace {

namespace fs = std::filesystem;
using test::ReadBytes;
using test::TempFolder;
using test::WriteBytes;

// directory_iterator lists dot-files too, so a leftover temporary file pushes the count above one.
size_t EntriesIn(const fs::path& folder) {
    return static_cast<size_t>(std::distance(fs::directory_iterator(folder), {}));
}

TEST(ReplaceFileContent, CreatesOrReplacesAndLeavesNoTemporaryFile) {
    TempFolder folder;
    const fs::path file = folder.Path() / "a.ini";
    ASSERT_TRUE(ReplaceFileContent(file, "first"));
    // The explicit length keeps the embedded NUL, so all 15 bytes are written rather than a string
    // cut at the NUL.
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
    // Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops the
    // file-type bits.
    EXPECT_EQ(info.st_mode & 07777, 0640u);
}

TEST(ReplaceFileContent, ReplacesASymbolicLinkNeverItsTarget) {
    TempFolder folder;
    const fs::path victim = folder.Path() / "authorized_keys";
    const fs::path link = folder.Path() / "names.txt.asg";
    WriteBytes(victim, "operator key");
    ASSERT_EQ(::chmod(victim.c_str(), 0600), 0);
    fs::create_symlink(victim, link);
    ASSERT_TRUE(ReplaceFileContent(link, "attacker key"));
    // The link itself was replaced by a regular file, which is why the target keeps its old
    // content.
    EXPECT_FALSE(fs::is_symlink(link));
    EXPECT_EQ(ReadBytes(link), "attacker key");
    EXPECT_EQ(ReadBytes(victim), "operator key");
    // A dangling link is replaced the same way; nothing is created at its target.
    fs::create_symlink(folder.Path() / "elsewhere", folder.Path() / "dangling");
    ASSERT_TRUE(ReplaceFileContent(folder.Path() / "dangling", "x"));
    EXPECT_FALSE(fs::exists(folder.Path() / "elsewhere"));
}

TEST(ReplaceFileContent, NeverReplacesAPipeAndKeepsModesWithinTheCeiling) {
    TempFolder folder;
    const fs::path pipe = folder.Path() / "BatchLog.txt";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    EXPECT_FALSE(ReplaceFileContent(pipe, "x"));
    // The path is still a FIFO, so it was neither written to nor replaced.
    EXPECT_EQ(fs::status(pipe).type(), fs::file_type::fifo);

    struct stat info {};
    const fs::path fresh = folder.Path() / "secret.asg";
    // The third argument is the mode for a new file and the fourth a ceiling: 0666 capped at 0600
    // leaves no group or other bits.
    ASSERT_TRUE(ReplaceFileContent(fresh, "x", 0666, 0600));
    ASSERT_EQ(::stat(fresh.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0077, 0u);
    const fs::path wide = folder.Path() / "wide.asg";
    WriteBytes(wide, "old");
    ASSERT_EQ(::chmod(wide.c_str(), 0644), 0);
    // An existing 0644 file is also cut down to the 0600 ceiling instead of keeping its own bits.
    ASSERT_TRUE(ReplaceFileContent(wide, "x", 0666, 0600));
    ASSERT_EQ(::stat(wide.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
}

TEST(ReplaceFileContent, FailureLeavesNothingBehind) {
    TempFolder folder;
    // A parent folder that does not exist makes the call fail without creating that folder.
    EXPECT_FALSE(ReplaceFileContent(folder.Path() / "missing" / "a.ini", "x"));
    // A folder in the way of the rename.
    fs::create_directory(folder.Path() / "taken");
    fs::create_directory(folder.Path() / "taken" / "inside");
    // A non-empty directory at the target makes the replace fail. The count of one afterwards
    // shows that only "taken" remains and no temporary file was left.
    EXPECT_FALSE(ReplaceFileContent(folder.Path() / "taken", "x"));
    EXPECT_EQ(EntriesIn(folder.Path()), 1u);
}

TEST(ReplaceFileContent, RemovesTheTemporaryFilesOfAKilledWriterOnly) {
    TempFolder folder;
    const fs::path file = folder.Path() / "a.ini";
    WriteBytes(file, "old");
    // No process has this id (above any pid_max), so its writer is gone.
    const std::string dead = ".a.ini.tmp2147483646-3-12345";
    // The parent process and this one are both alive, so their temporary files must survive even
    // though they match the pattern.
    const std::string live = ".a.ini.tmp" + std::to_string(::getppid()) + "-0-1";
    const std::string mine = ".a.ini.tmp" + std::to_string(::getpid()) + "-0-1";
    // Each near-miss breaks the pattern in one way: another file's prefix, only two numeric
    // fields, a non-digit in the last field, or no leading dot.
    const char* kept[] = {".b.ini.tmp2147483646-3-12345", ".a.ini.tmp2147483646-3",
                          ".a.ini.tmp2147483646-3-1x", "a.ini.tmp2147483646-3-1"};
    for (const auto& name : {dead, live, mine}) {
        WriteBytes(folder.Path() / name, "half");
    }
    for (const char* name : kept) {
        WriteBytes(folder.Path() / name, "other");
    }
    // A link with a stale name is not a file of ours: it and its target stay.
    const fs::path victim = folder.Path() / "victim";
    WriteBytes(victim, "precious");
    fs::create_symlink(victim, folder.Path() / ".a.ini.tmp2147483646-4-1");

    // Stale temporary files are cleared as part of this replace.
    ASSERT_TRUE(ReplaceFileContent(file, "new"));
    EXPECT_EQ(ReadBytes(file), "new");
    EXPECT_FALSE(fs::exists(folder.Path() / dead));
    EXPECT_TRUE(fs::exists(folder.Path() / live));
    EXPECT_TRUE(fs::exists(folder.Path() / mine));
    for (const char* name : kept) {
        EXPECT_TRUE(fs::exists(folder.Path() / name)) << name;
    }
    EXPECT_TRUE(fs::is_symlink(folder.Path() / ".a.ini.tmp2147483646-4-1"));
    EXPECT_EQ(ReadBytes(victim), "precious");
}

TEST(ReplaceFileContent, ANewFileGetsTheModeAskedFor) {
    TempFolder folder;
    const fs::path file = folder.Path() / "state.json";
    // Asked for 0600, a new file gets exactly those bits.
    ASSERT_TRUE(ReplaceFileContent(file, "{}", 0600));
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
}

TEST(ReadWholeFile, TellsMissingFromUnreadable) {
    TempFolder folder;
    std::string bytes = "stale";
    // A missing parent folder also counts as Missing, while reading a directory as a file is
    // Failed.
    EXPECT_EQ(ReadWholeFile(folder.Path() / "none", bytes), FileReadResult::Missing);
    EXPECT_EQ(ReadWholeFile(folder.Path() / "none" / "deeper", bytes), FileReadResult::Missing);
    EXPECT_EQ(ReadWholeFile(folder.Path(), bytes), FileReadResult::Failed);
    // After the failed reads the buffer is empty, so the stale content did not survive them.
    EXPECT_EQ(bytes, "");
    WriteBytes(folder.Path() / "f", "content");
    EXPECT_EQ(ReadWholeFile(folder.Path() / "f", bytes), FileReadResult::Ok);
    EXPECT_EQ(bytes, "content");
}

}  // namespace
}  // namespace ostrel
