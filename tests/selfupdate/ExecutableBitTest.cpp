// Written files that hold programs become startable; nothing else changes.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/os/ExecutableBit.h"
#include "server/Fixtures.h"

namespace fs = std::filesystem;

namespace {

class ExecutableBitTest : public ::testing::Test {
protected:
  ExecutableBitTest() {
    char pattern[] = "/tmp/executable_bit.XXXXXX";
    // mkdtemp writes the final name over the X letters, so the pattern has to be a writable array
    // and not a pointer to a literal.
    root = mkdtemp(pattern);
  }
  ~ExecutableBitTest() override {
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }
  mode_t Mode(const fs::path& path) const {
    struct stat st {};
    stat(path.c_str(), &st);
    // The mask drops the file type bits, so the result compares directly with modes such as 0755.
    return st.st_mode & 07777;
  }
  fs::path root;
};

TEST_F(ExecutableBitTest, ProgramsGetExecuteWhereReadIsAllowed) {
  struct Case {
    const char* what;
    std::string content;
    mode_t before;
    mode_t after;
  };
  // Execute is added just where read is set: 0640 is readable by owner and group and becomes 0750,
  // while 0600 becomes 0700.
  const Case cases[] = {
      {"ELF image", std::string("\x7f" "ELF\x02\x01\x01\0", 8) + "rest", 0644, 0755},
      {"ELF magic alone", "\x7f" "ELF", 0600, 0700},
      {"interpreter script", "#!/bin/sh\nexec game\n", 0640, 0750},
      {"shortest script", "#!", 0644, 0755},
      {"already executable", "\x7f" "ELF", 0755, 0755},
      {"Windows program", "MZ\x90\0", 0644, 0644},
      {"cut ELF magic", "\x7f" "EL", 0644, 0644},
      {"comment line", "# not a script", 0644, 0644},
      {"magic later in the file", "data\x7f" "ELF", 0644, 0644},
      {"empty file", "", 0644, 0644},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The cases share one file, which can still carry the mode of the round before, so each round
    // sets its own mode after writing.
    const fs::path file = root / "file";
    WriteFile(file, c.content);
    chmod(file.c_str(), c.before);
    // True is expected for files that are no programs too, so the result does not tell whether the
    // mode changed.
    EXPECT_TRUE(MarkExecutableIfProgram(S(file.string())));
    EXPECT_EQ(Mode(file), c.after);
  }
}

TEST_F(ExecutableBitTest, NamesAsTheLauncherWritesThemAndNoFolder) {
  fs::create_directories(root / "System");
  WriteFile(root / "System" / "game.bin", "\x7f" "ELF");
  chmod((root / "System" / "game.bin").c_str(), 0644);
  // The folder on disk is System, but the path says system and uses backslashes: the lookup has to
  // bridge both.
  EXPECT_TRUE(MarkExecutableIfProgram(S(root.string() + "\\system\\game.bin")));
  EXPECT_EQ(Mode(root / "System" / "game.bin"), 0755u);

  // A path with nothing behind it is the one case here that reports failure; the folder below
  // counts as success.
  EXPECT_FALSE(MarkExecutableIfProgram(S((root / "missing").string())));
  fs::create_directories(root / "#!folder");
  chmod((root / "#!folder").c_str(), 0700);
  EXPECT_TRUE(MarkExecutableIfProgram(S((root / "#!folder").string())));
  EXPECT_EQ(Mode(root / "#!folder"), 0700u);
}

}  // namespace
