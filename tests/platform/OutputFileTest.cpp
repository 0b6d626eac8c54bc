/*
 * Checks OutputFile. Open either empties a file or appends to it, with the given mode. It refuses
 * symbolic links, pipes, directories and devices and writes the reason into error. Write adds
 * text, and Size reports how much the file holds.
 */
#include "platform/OutputFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace ostrel {
namespace {

namespace fs = std::filesystem;

class OutputFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Each test gets its own folder named by process id and test name, so tests and parallel
        // runs do not clash; TearDown removes it.
        folder = fs::temp_directory_path() /
                 ("output-file-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(folder); }
    std::string Read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    fs::path folder;
};

TEST_F(OutputFileTest, EmptiesOrAppendsARegularFile) {
    const fs::path log = folder / "BatchLog.txt";
    std::ofstream(log) << "old\n";
    OutputFile file;
    std::string error;
    // AtEnd keeps the existing line and adds the new text after it.
    ASSERT_TRUE(file.Open(log.string(), OutputFile::Start::AtEnd, 0644, error)) << error;
    ASSERT_TRUE(file.Write("more\n"));
    file.Close();
    EXPECT_EQ(Read(log), "old\nmore\n");
    // The same object is opened again after Close; Empty truncates the file, and Size then counts
    // the four bytes written.
    ASSERT_TRUE(file.Open(log.string(), OutputFile::Start::Empty, 0644, error)) << error;
    ASSERT_TRUE(file.Write("new\n"));
    EXPECT_EQ(file.Size(), 4);
    // The text can be read before Close, so Write does not hold it back.
    EXPECT_EQ(Read(log), "new\n");
}

TEST_F(OutputFileTest, NeverWritesThroughALinkOrIntoAPipe) {
    // The link points at a file whose text must survive both opening modes.
    const fs::path victim = folder / "bashrc";
    std::ofstream(victim) << "kept\n";
    fs::create_symlink(victim, folder / "BatchLog.txt");
    ASSERT_EQ(::mkfifo((folder / "journal.jsonl").c_str(), 0600), 0);
    for (auto start : {OutputFile::Start::Empty, OutputFile::Start::AtEnd}) {
        OutputFile file;
        std::string error;
        EXPECT_FALSE(file.Open((folder / "BatchLog.txt").string(), start, 0644, error));
        EXPECT_EQ(error, "it is a symbolic link, which is not written through");
        EXPECT_FALSE(file.Open((folder / "journal.jsonl").string(), start, 0644, error));
        EXPECT_EQ(error, "it is not a regular file");
        // A directory is refused too; its message is not checked.
        EXPECT_FALSE(file.Open(folder.string(), start, 0644, error));
    }
    EXPECT_EQ(Read(victim), "kept\n");
}

TEST_F(OutputFileTest, AFullDeviceIsAFailedWrite) {
    OutputFile file;
    std::string error;
    // /dev/full is a device: refused before anything is written.
    EXPECT_FALSE(file.Open("/dev/full", OutputFile::Start::AtEnd, 0644, error));
    EXPECT_EQ(error, "it is not a regular file but a device");
    // After a refused Open there is nothing to write to, so Write fails.
    EXPECT_FALSE(file.Write("x"));
}

}  // namespace
}  // namespace ostrel
