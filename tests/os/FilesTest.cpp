// What the file calls do when they succeed: creation modes, reads and writes, folders, renames.

#include <gtest/gtest.h>

#include <filesystem>

#include "ChildProcess.h"
#include "ScratchDir.h"
#include "platform/os/Files.h"

namespace {

// Runs the file calls on real files in a scratch folder and checks both their results and what is
// on the disk afterwards. Handles come from the fixture's open, which shares reading and writing
// and leaves access and creation mode to the test. Each handle has to be closed by the test that
// opened it. Disk checks use std::filesystem or the scratch folder's own read, so they don't
// depend on the calls under test.
class Files : public ::testing::Test {
protected:
  HANDLE open(const String& path, DWORD access, DWORD creation) {
    return CreateFileW(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, creation,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
  }

  ScratchDir scratch;
};

TEST_F(Files, CreateAlwaysTruncates) {
  // Longer than what is written later: without truncation the file would end up as "abc3456789".
  scratch.write("out.bin", "0123456789");
  const HANDLE file = open(u"out.bin", GENERIC_WRITE, CREATE_ALWAYS);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  EXPECT_TRUE(WriteFile(file, "abc", 3, &written, nullptr));
  EXPECT_EQ(written, 3u);
  EXPECT_TRUE(CloseHandle(file));
  EXPECT_EQ(scratch.read("out.bin"), "abc");
}

TEST_F(Files, OpenAlwaysKeepsContentAndCreatesWhenMissing) {
  scratch.write("kept.bin", "keep");
  HANDLE file = open(u"kept.bin", GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  char buffer[8] = {};
  DWORD read = 0;
  EXPECT_TRUE(ReadFile(file, buffer, sizeof buffer, &read, nullptr));
  EXPECT_EQ(std::string(buffer, read), "keep");
  CloseHandle(file);

  file = open(u"fresh.bin", GENERIC_WRITE, OPEN_ALWAYS);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  CloseHandle(file);
  EXPECT_TRUE(std::filesystem::exists("fresh.bin"));
}

TEST_F(Files, TruncateExistingEmptiesTheFile) {
  scratch.write("t.bin", "data");
  const HANDLE file = open(u"t.bin", GENERIC_WRITE, TRUNCATE_EXISTING);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  CloseHandle(file);
  EXPECT_EQ(std::filesystem::file_size("t.bin"), 0u);
}

// 100000 bytes come as 65536, then 34464, then 0. The end of the file is a success with a count of
// 0, so a reading loop has to stop on the count and not on the result.
TEST_F(Files, ReadsInBlocksUntilTheEnd) {
  const std::string content(100000, 'q');
  scratch.write("big.bin", content);
  const HANDLE file = open(u"big.bin", GENERIC_READ, OPEN_EXISTING);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  std::string block(65536, '\0');
  DWORD read = 0;
  EXPECT_TRUE(ReadFile(file, block.data(), 65536, &read, nullptr));
  EXPECT_EQ(read, 65536u);
  EXPECT_TRUE(ReadFile(file, block.data(), 65536, &read, nullptr));
  EXPECT_EQ(read, 100000u - 65536u);
  EXPECT_TRUE(ReadFile(file, block.data(), 65536, &read, nullptr));
  EXPECT_EQ(read, 0u);
  CloseHandle(file);
}

TEST_F(Files, ForceDirectoriesMakesEveryMissingParent) {
  // Both separators may be mixed and a trailing one is accepted. The repeated call below succeeds
  // too, as existing folders are no error.
  EXPECT_TRUE(ForceDirectories(u"one\\two/three\\"));
  EXPECT_TRUE(std::filesystem::is_directory("one/two/three"));
  EXPECT_TRUE(ForceDirectories(u"one\\two/three"));

  const String absolute = Utf8ToString(scratch.path()) + u"/abs\\olute";
  EXPECT_TRUE(ForceDirectories(absolute));
  EXPECT_TRUE(std::filesystem::is_directory(scratch.path() + "/abs/olute"));
  EXPECT_TRUE(DirectoryExists(absolute));
}

TEST_F(Files, ExistenceFollowsLinks) {
  scratch.write("target.txt", "t");
  std::filesystem::create_directory("folder");
  std::filesystem::create_symlink("target.txt", "toFile");
  std::filesystem::create_symlink("folder", "toFolder");
  std::filesystem::create_symlink("absent", "dangling");

  EXPECT_TRUE(FileExists(u"toFile"));
  EXPECT_FALSE(DirectoryExists(u"toFile"));
  EXPECT_FALSE(FileExists(u"toFolder"));
  EXPECT_TRUE(DirectoryExists(u"toFolder"));
  EXPECT_FALSE(FileExists(u"dangling"));
  EXPECT_FALSE(FileExists(u"folder"));
  EXPECT_FALSE(FileExists(u""));
  EXPECT_FALSE(DirectoryExists(u""));
}

TEST_F(Files, MoveAndDelete) {
  scratch.write("launcher.new", "new");
  EXPECT_TRUE(MoveFileW(u"launcher.new", u"launcher"));
  EXPECT_EQ(scratch.read("launcher"), "new");
  EXPECT_FALSE(std::filesystem::exists("launcher.new"));

  // Only the letter case changes: the name found is the file itself.
  EXPECT_TRUE(MoveFileW(u"launcher", u"Launcher"));
  EXPECT_TRUE(std::filesystem::exists("Launcher"));
  // std::filesystem compares names exactly on a case-sensitive disk, so this shows that the stored
  // name really changed.
  EXPECT_FALSE(std::filesystem::exists("launcher"));

  // Found although the file is stored as "Launcher".
  EXPECT_TRUE(DeleteFileW(u"LAUNCHER"));
  EXPECT_FALSE(std::filesystem::exists("Launcher"));
}

TEST_F(Files, HandlesAreNotInherited) {
  const HANDLE file = open(u"private.bin", GENERIC_WRITE, CREATE_ALWAYS);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  const ChildResult child = RunInChild([]() -> int {
    // The fork copies the open descriptor, and the exec must drop it. ls prints the link target of
    // each descriptor it holds, so an inherited one would show private.bin.
    execl("/bin/ls", "ls", "-l", "/proc/self/fd", static_cast<char*>(nullptr));
    // Reached only when execl fails. The check for exit code 0 then stops the test, as empty
    // output would otherwise pass.
    return 127;
  });
  CloseHandle(file);
  ASSERT_TRUE(child.exited);
  ASSERT_EQ(child.code, 0);
  EXPECT_EQ(child.output.find("private.bin"), std::string::npos) << child.output;
}

}  // namespace
