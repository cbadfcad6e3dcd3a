// Opening addresses through xdg-open and starting the game: every name arrives as one argument,
// unchanged, and nothing is ever read by a shell.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "ShellTestSupport.h"
#include "os/ScratchDir.h"
#include "platform/os/Shell.h"

namespace {

// Starts real child processes through ShellExecuteW and StartProgram and checks what reached them.
// Both fixtures write small shell scripts into a scratch folder, which is also the current
// directory. A script records what it was given, and Recorded waits for that record, removes it
// and splits it into lines. A successful start has its record read before the next one, so two
// runs never mix; after an expected failure the tests look at the result instead, because waiting
// for a record that never comes would use up the whole time limit.
int Code(HINSTANCE result) { return static_cast<int>(reinterpret_cast<std::intptr_t>(result)); }

// A stand-in xdg-open in bin/ that records its argument count, its arguments (one per line) and
// its working directory into "record" beside the folder, and a PATH that finds it first.
class ShellExecute : public ::testing::Test {
protected:
  void SetUp() override {
    record_ = scratch_.path() + "/record";
    WriteRecorder(scratch_.path() + "/bin/xdg-open");
  }

  // The script writes to a ".part" file and renames it, so a waiting reader never sees half a
  // record. One argument "x" gives the three lines "1", "x" and the working directory; an argument
  // split in two would give four lines and the count "2". The arguments are printed through '%s',
  // so a percent sign or backslash in them is data, not format.
  void WriteRecorder(const std::string& path) const {
    WriteScript(path, "{ printf '%s\\n' \"$#\"; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; pwd; } > " +
                          ShellQuoted(record_ + ".part") + " && mv " + ShellQuoted(record_ + ".part") + " " +
                          ShellQuoted(record_) + "\n");
  }

  // The recorder's lines: count, arguments, working directory.
  std::vector<std::string> Recorded() const {
    // Comes back empty when no record appears in time, so callers assert the line count before
    // they index.
    const std::optional<std::string> text = TakeFileWhenWritten(record_);
    return text ? Lines(*text) : std::vector<std::string>{};
  }

  // Must stay declared before path_, whose initializer calls scratch_.path(). Destruction runs the
  // other way round, so PATH is restored before this member goes.
  ScratchDir scratch_;
  std::string record_;
  // The former PATH stays behind the scratch folder because the recorder itself needs mv from it.
  EnvironmentOverride path_{"PATH", scratch_.path() + "/bin:" + std::getenv("PATH")};
};

TEST_F(ShellExecute, AddressArrivesAsOneUnchangedArgument) {
  // Each address holds something a shell would act on: blanks, quotes, separators, substitutions,
  // globs or backslashes. Those with a command would leave a file whose name starts with "pwned"
  // if a shell ever read them.
  const std::string addresses[] = {
      "https://drakmoor.example/forum",
      "https://drakmoor.example/a page with spaces",
      "https://drakmoor.example/?q=\"double\"&r='single'",
      "https://drakmoor.example/; touch pwned-semicolon",
      "https://drakmoor.example/$(touch pwned-substitution)",
      "https://drakmoor.example/`touch pwned-backquote`",
      "https://drakmoor.example/a && touch pwned-and | cat > pwned-redirect",
      "https://drakmoor.example/$HOME/*/~\\back\\slash",
      "https://drakmoor.example/Ünïcödé/ページ",
  };
  for (const std::string& address : addresses) {
    SCOPED_TRACE(address);
    const HINSTANCE result = ShellExecuteW(nullptr, u"open", S(address), u"", u"", SW_SHOW);
    EXPECT_EQ(Code(result), SE_OPEN_STARTED);
    EXPECT_TRUE(ShellExecuteSucceeded(result));
    const std::vector<std::string> lines = Recorded();
    // Three lines are the count, the single argument and the working directory. The assertion
    // guards the indexing below.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "1");
    EXPECT_EQ(lines[1], address);
    // No directory was passed, so the opener inherits the current one, the scratch folder.
    EXPECT_EQ(lines[2], scratch_.path());
  }
  // A touch or redirect run by a shell would have used the opener's working directory, which is
  // this folder, so looking at its top level is enough.
  for (const auto& entry : std::filesystem::directory_iterator(scratch_.path()))
    EXPECT_EQ(entry.path().filename().string().find("pwned"), std::string::npos) << entry.path();
}

TEST_F(ShellExecute, TargetThatLooksLikeAnOptionIsMadeAPath) {
  EXPECT_EQ(Code(ShellExecuteW(nullptr, u"open", u"--help", u"", u"", SW_SHOW)), SE_OPEN_STARTED);
  const std::vector<std::string> lines = Recorded();
  ASSERT_EQ(lines.size(), 3u);
  // With "./" in front, the opener sees a relative file name instead of an option of its own; the
  // target still names the same file.
  EXPECT_EQ(lines[1], "./--help");
}

TEST_F(ShellExecute, VerbIsOpenInAnyCaseOrEmpty) {
  // The empty verb stands for the default action, which here is the same as "open".
  for (const String verb : {u"open", u"OPEN", u"Open", u""}) {
    SCOPED_TRACE(StringToUtf8(verb));
    EXPECT_EQ(Code(ShellExecuteW(nullptr, verb, u"https://drakmoor.example/", u"", u"", SW_SHOW)), SE_OPEN_STARTED);
    EXPECT_EQ(Recorded().size(), 3u);
  }
  // "opens" shows that the whole verb is compared, not just its beginning.
  for (const String verb : {u"edit", u"print", u"opens", u"runas"}) {
    SCOPED_TRACE(StringToUtf8(verb));
    EXPECT_EQ(Code(ShellExecuteW(nullptr, verb, u"https://drakmoor.example/", u"", u"", SW_SHOW)), SE_ERR_NOASSOC);
  }
}

TEST_F(ShellExecute, EmptyTargetStartsNothing) {
  const HINSTANCE result = ShellExecuteW(nullptr, u"open", u"", u"", u"", SW_SHOW);
  EXPECT_EQ(Code(result), SE_ERR_FNF);
  EXPECT_FALSE(ShellExecuteSucceeded(result));
  // A later start records only its own argument: the empty one never ran the recorder.
  ASSERT_EQ(Code(ShellExecuteW(nullptr, u"open", u"marker", u"", u"", SW_SHOW)), SE_OPEN_STARTED);
  const std::vector<std::string> lines = Recorded();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1], "marker");
}

TEST_F(ShellExecute, DirectoryIsTheOpenersWorkingDirectory) {
  std::filesystem::create_directories(scratch_.path() + "/work dir");
  // The relative target is handed on as it is; what the directory changes is where the opener
  // runs, and the recorder's pwd line shows that. The space in the folder name must survive too.
  EXPECT_EQ(Code(ShellExecuteW(nullptr, u"open", u"notes.txt", u"", S(scratch_.path() + "/work dir"), SW_SHOW)),
            SE_OPEN_STARTED);
  const std::vector<std::string> lines = Recorded();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[2], scratch_.path() + "/work dir");

  // A missing working directory has its own code, SE_ERR_PNF, distinct from the SE_ERR_FNF of a
  // missing opener or an empty target.
  EXPECT_EQ(Code(ShellExecuteW(nullptr, u"open", u"notes.txt", u"", S(scratch_.path() + "/missing"), SW_SHOW)),
            SE_ERR_PNF);
}

TEST_F(ShellExecute, OpenerIsLookedForInAbsolutePathFoldersOnly) {
  // The first folder's xdg-open cannot be run, the second's can: the lookup goes on past the first.
  WriteScript(scratch_.path() + "/plain/xdg-open", "exit 0\n", 0644);
  {
    // The recorder needs mv from the folders after them.
    EnvironmentOverride path("PATH", scratch_.path() + "/plain:" + scratch_.path() + "/bin:" + std::getenv("PATH"));
    EXPECT_EQ(Code(ShellExecuteW(nullptr, u"open", u"second", u"", u"", SW_SHOW)), SE_OPEN_STARTED);
    const std::vector<std::string> lines = Recorded();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1], "second");
  }
  // A relative or empty entry would be the folder the launcher runs in: the recorder there is
  // never found. The current directory is the scratch folder, which holds bin/xdg-open.
  std::filesystem::copy_file(scratch_.path() + "/bin/xdg-open", scratch_.path() + "/xdg-open");
  // An empty PATH entry traditionally means the current directory, so ":" and "" would find the
  // copy made above, while "bin" and "./bin" would find the original. The last value adds an
  // absolute folder whose xdg-open lacks execute permission, so it must fail as well.
  const std::string searchPaths[] = {"bin", "./bin", ":", "", "bin:" + scratch_.path() + "/plain"};
  for (const std::string& path : searchPaths) {
    SCOPED_TRACE(path);
    // Replaces the fixture's PATH for one round; leaving the scope puts that value back before the
    // next round.
    EnvironmentOverride override("PATH", path);
    EXPECT_EQ(Code(ShellExecuteW(nullptr, u"open", u"https://drakmoor.example/", u"", u"", SW_SHOW)), SE_ERR_FNF);
  }
}

TEST_F(ShellExecute, NoOpenerOnPathIsFileNotFound) {
  // The folder exists but holds no xdg-open, so the failure comes from the lookup and not from a
  // bad PATH entry.
  std::filesystem::create_directories(scratch_.path() + "/empty");
  EnvironmentOverride path("PATH", scratch_.path() + "/empty");
  const HINSTANCE result = ShellExecuteW(nullptr, u"open", u"https://drakmoor.example/", u"", u"", SW_SHOW);
  EXPECT_EQ(Code(result), SE_ERR_FNF);
  EXPECT_FALSE(ShellExecuteSucceeded(result));
}

// A game in a folder with spaces that records its argument count, its argv[0] and its working
// directory.
class ShellStartProgram : public ::testing::Test {
protected:
  // Writes the recorder under the given name and returns its full path. In a script started
  // through its "#!" line, "$0" is the path it was executed by, so the second recorded line shows
  // which file really ran. The record lies outside the game folder, where Recorded expects it.
  std::string WriteGame(const std::string& name) const {
    const std::string path = scratch_.path() + "/game folder/" + name;
    const std::string record = scratch_.path() + "/record";
    WriteScript(path, "{ printf '%s\\n' \"$#\" \"$0\"; pwd; } > " + ShellQuoted(record + ".part") + " && mv " +
                          ShellQuoted(record + ".part") + " " + ShellQuoted(record) + "\n");
    return path;
  }

  std::vector<std::string> Recorded() const {
    const std::optional<std::string> text = TakeFileWhenWritten(scratch_.path() + "/record");
    return text ? Lines(*text) : std::vector<std::string>{};
  }

  // PATH needs no override here, since the tests name the program by its full path.
  ScratchDir scratch_;
};

TEST_F(ShellStartProgram, RunsThePathWithoutArgumentsInTheFolder) {
  std::filesystem::create_directories(scratch_.path() + "/run here");
  // The names are file names and shell syntax at once: if one were read as a command line, the
  // program would not be found under its exact path, or the substitution would create "pwned".
  const std::string names[] = {"Drakmoor Game", "game $(touch pwned).sh", "it's \"quoted\"; & | >x"};
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const std::string game = WriteGame(name);
    EXPECT_TRUE(StartProgram(S(game), S(scratch_.path() + "/run here")));
    const std::vector<std::string> lines = Recorded();
    ASSERT_EQ(lines.size(), 3u);
    // "$#" does not count the program's own name, so a start without arguments records "0".
    EXPECT_EQ(lines[0], "0");
    EXPECT_EQ(lines[1], game);
    EXPECT_EQ(lines[2], scratch_.path() + "/run here");
  }
  // Searches subfolders too, because the game runs in "run here" and a stray file would land
  // there. The comparison is for the exact name, since one of the games legitimately has "pwned"
  // within its own.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(scratch_.path()))
    EXPECT_NE(entry.path().filename().string(), "pwned") << entry.path();
}

TEST_F(ShellStartProgram, EmptyFolderKeepsTheCurrentDirectory) {
  const std::string game = WriteGame("game");
  EXPECT_TRUE(StartProgram(S(game), u""));
  const std::vector<std::string> lines = Recorded();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[2], scratch_.path());
}

TEST_F(ShellStartProgram, FailsWhenItCannotStart) {
  const std::string game = WriteGame("game");
  WriteScript(scratch_.path() + "/game folder/plain", "exit 0\n", 0644);
  // In order: no such file, a file without execute permission, a folder instead of a program, a
  // good program with a missing working folder, and an empty path. All must show in the return
  // value, not just inside a child process that ends early.
  EXPECT_FALSE(StartProgram(S(scratch_.path() + "/game folder/missing"), u""));
  EXPECT_FALSE(StartProgram(S(scratch_.path() + "/game folder/plain"), u""));
  EXPECT_FALSE(StartProgram(S(scratch_.path() + "/game folder"), u""));
  EXPECT_FALSE(StartProgram(S(game), S(scratch_.path() + "/no such folder")));
  EXPECT_FALSE(StartProgram(u"", u""));
}

}  // namespace
