// The interpreter on scripts of its own: each command, names in both code pages, refused lines.

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "cmd/CmdRun.h"
#include "os/ScratchDir.h"

namespace fs = std::filesystem;

namespace {

// The test framework builds a new fixture for each test, so no test sees files left by another.
// The interpreter inherits this process's working directory, and relative names in a script are
// resolved there.
class CmdTest : public ::testing::Test {
protected:
  // Writes the script into the scratch folder and runs it there.
  CmdResult run(const std::string& text, const std::string& name = "update.bat") {
    // The text goes in byte for byte, so a test decides on line endings and encoding itself.
    dir.write(name, text);
    return RunCmd(dir.path() + "/" + name);
  }
  bool exists(const std::string& name) const { return fs::exists(fs::path(dir.path()) / name); }

  ScratchDir dir;
};

// Looks the program up in PATH and returns -1 when it cannot be started. The caller has to reap
// the child with waitpid, or it stays behind as a zombie.
pid_t spawnChild(std::initializer_list<const char*> args) {
  std::vector<char*> argv;
  for (const char* arg : args) argv.push_back(const_cast<char*>(arg));
  argv.push_back(nullptr);
  pid_t pid = -1;
  return posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0 ? pid : -1;
}

TEST_F(CmdTest, EchoOffAndCodePageRunSilently) {
  // Covers both spellings of the command, with and without "@" and in either case, and an empty
  // line, which is skipped without a report.
  const CmdResult result = run(BatchLines({"@echo off", "chcp 65001", "", "ECHO OFF"}));
  EXPECT_EQ(result.code, 0);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "");
}

TEST_F(CmdTest, DeletesQuotedAndBareNamesFromTheWorkingDirectory) {
  dir.write("plain.txt", "1");
  dir.write("with space.txt", "2");
  dir.write("sub/Inner.txt", "3");
  // The last name differs from the file on disk in case and uses a backslash, so it is found only
  // if case is ignored and the separator translated.
  const CmdResult result =
      run(BatchLines({"del plain.txt", "del \"with space.txt\"", "del \"sub\\inner.TXT\""}));
  EXPECT_EQ(result.code, 0) << result.err;
  EXPECT_FALSE(exists("plain.txt"));
  EXPECT_FALSE(exists("with space.txt"));
  EXPECT_FALSE(exists("sub/Inner.txt"));
}

TEST_F(CmdTest, MissingFileIsReportedAndTheScriptGoesOn) {
  dir.write("present", "x");
  const CmdResult result = run(BatchLines({"del \"missing\"", "del \"present\""}));
  // One failed line makes the exit code 1, even though the line after it succeeds.
  EXPECT_EQ(result.code, 1);
  EXPECT_NE(result.err.find(":1: del \"missing\": "), std::string::npos) << result.err;
  EXPECT_NE(result.err.find("file not found"), std::string::npos) << result.err;
  EXPECT_FALSE(exists("present"));
}

// The same bytes name one file before "chcp 65001" (Windows-1252) and another after it (UTF-8).
TEST_F(CmdTest, NamesAreDecodedInTheAnsiCodePageUntilChcpThenAsUtf8) {
  // A hex escape swallows every hex digit after it, so the character following each one here must
  // not be such a digit; the space before "1252" serves that purpose.
  dir.write("caf\xC3\x83\xC2\xA9 1252", "ansi");  // "cafÃ© 1252" in UTF-8
  dir.write("caf\xC3\xA9 utf8", "old");            // "café utf8"
  dir.write("caf\xC3\xA9 1252", "keep");           // "café 1252": only the UTF-8 reading names it
  const CmdResult result = run(BatchLines({"del \"caf\xC3\xA9 1252\"", "chcp 65001",
                                           "ren \"caf\xC3\xA9 utf8\" \"n\xC3\xA9w \xE2\x82\xAC.exe\""}));
  EXPECT_EQ(result.code, 0) << result.err;
  EXPECT_FALSE(exists("caf\xC3\x83\xC2\xA9 1252"));
  EXPECT_EQ(dir.read("caf\xC3\xA9 1252"), "keep");
  EXPECT_FALSE(exists("caf\xC3\xA9 utf8"));
  EXPECT_EQ(dir.read("n\xC3\xA9w \xE2\x82\xAC.exe"), "old");
}

TEST_F(CmdTest, RenameKeepsTheFileInItsFolder) {
  dir.write("sub/Drakmoor.exe.new", "new");
  // The new name carries no folder and is taken relative to the old file's folder, not the working
  // directory.
  const CmdResult result = run(BatchLines({"ren \"sub\\Drakmoor.exe.new\" \"Drakmoor.exe\""}));
  EXPECT_EQ(result.code, 0) << result.err;
  EXPECT_EQ(dir.read("sub/Drakmoor.exe"), "new");
  EXPECT_FALSE(exists("sub/Drakmoor.exe.new"));
  EXPECT_FALSE(exists("Drakmoor.exe"));
}

TEST_F(CmdTest, RenameOntoAnExistingNameFailsAndChangesNothing) {
  dir.write("Drakmoor.exe.new", "new");
  dir.write("Drakmoor.exe", "old");
  dir.write("after", "x");
  const CmdResult result = run(BatchLines({"ren \"Drakmoor.exe.new\" \"Drakmoor.exe\"", "del \"after\""}));
  // The target is not overwritten, unlike with a plain POSIX rename, so both contents must
  // survive.
  EXPECT_EQ(result.code, 1);
  EXPECT_NE(result.err.find(":1: ren "), std::string::npos) << result.err;
  EXPECT_EQ(dir.read("Drakmoor.exe.new"), "new");
  EXPECT_EQ(dir.read("Drakmoor.exe"), "old");
  EXPECT_FALSE(exists("after"));
}

TEST_F(CmdTest, TaskkillSendsAFriendlyCloseRequest) {
  const pid_t child = spawnChild({"sleep", "30"});
  ASSERT_GT(child, 0);
  const CmdResult result = run(BatchLines({"taskkill /PID " + std::to_string(child)}));
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_EQ(result.code, 0) << result.err;
  // The signal number means something only for a process ended by a signal. A child that was never
  // signalled would end by itself after 30 seconds and stop the test here.
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
}

TEST_F(CmdTest, TaskkillOfAnEndedProcessIsReportedAndTheScriptGoesOn) {
  const pid_t child = spawnChild({"true"});
  ASSERT_GT(child, 0);
  // Until it is reaped, an ended child keeps its id and still accepts signals, so the command
  // would find a process.
  ASSERT_EQ(waitpid(child, nullptr, 0), child);  // ended and reaped: the id names nobody now
  dir.write("after", "x");
  const CmdResult result = run(BatchLines({"taskkill /PID " + std::to_string(child), "del \"after\""}));
  EXPECT_EQ(result.code, 1);
  EXPECT_NE(result.err.find("no process"), std::string::npos) << result.err;
  EXPECT_FALSE(exists("after"));
}

TEST_F(CmdTest, PingWaitsOneSecondLessThanItsCount) {
  const auto start = std::chrono::steady_clock::now();
  const CmdResult result = run(BatchLines({"ping 127.0.0.1 -n 2 > nul"}));
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(result.code, 0) << result.err;
  EXPECT_EQ(result.out, "");
  // A count of 2 means a wait of one second. The bound leaves a little slack, and there is no
  // upper bound because a busy machine may take longer.
  EXPECT_GE(elapsed.count(), 0.9);
}

// The started program writes its process id into the working directory and stays running: cmd has
// ended by then, so it did not wait, and the program leads a session of its own.
TEST_F(CmdTest, StartRunsTheProgramDetachedWithoutWaiting) {
  const std::string program = "Drakmoor L\xC3\xA0uncher.sh";
  // The id is written to a temporary name and then moved, so the marker never appears half
  // written. The exec keeps the process id, so the marker names the sleeping program itself.
  dir.write(program, "#!/bin/sh\necho $$ > marker.tmp && mv marker.tmp marker\nexec sleep 30\n");
  fs::permissions(fs::path(dir.path()) / program, fs::perms::owner_all);
  const CmdResult result = run(BatchLines({"@echo off", "chcp 65001", "start \"\" \"" + program + "\""}));
  EXPECT_EQ(result.code, 0) << result.err;
  // Polls for up to 200 * 50 ms = 10 seconds, as nothing signals that the detached program has got
  // this far.
  for (int i = 0; i < 200 && !exists("marker"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_TRUE(exists("marker"));
  const pid_t started = std::stoi(dir.read("marker"));
  // Signal 0 delivers nothing and only tells whether the process exists. A session id equal to its
  // own process id makes it the session's leader.
  EXPECT_EQ(kill(started, 0), 0);
  EXPECT_EQ(getsid(started), started);
  // The program is not a child of this process, so it can be killed here but not waited for.
  kill(started, SIGKILL);
}

TEST_F(CmdTest, StartOfAMissingProgramIsReported) {
  const CmdResult result = run(BatchLines({"start \"\" \"nothing here.exe\""}));
  EXPECT_EQ(result.code, 1);
  EXPECT_NE(result.err.find("cannot start \"nothing here.exe\""), std::string::npos) << result.err;
}

// Deleting a running program fails as it does on Windows, so the script's rename finds the old name
// taken and its last line starts the old program again: one launcher on the folder, never two.
TEST_F(CmdTest, RunningProgramIsNotDeletedAndTheOldOneIsStartedAgain) {
  const fs::path program = fs::path(dir.path()) / "Drakmoor.exe";
  // A real binary is needed: the kernel keeps a running executable busy, whereas for a script it
  // would be the shell's file that is busy.
  fs::copy_file("/bin/sleep", program);
  fs::permissions(program, fs::perms::owner_all);
  const std::string original = ReadWhole(program);
  dir.write("Drakmoor.exe.new", "new build");
  const pid_t running = spawnChild({program.c_str(), "30"});
  ASSERT_GT(running, 0);
  // The kernel marks the file busy once the program image is mapped, shortly after the spawn.
  for (int i = 0; i < 200 && ReadWhole("/proc/" + std::to_string(running) + "/comm") != "Drakmoor.exe\n"; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // The link leads to the busy program, so deleting it succeeds only if the interpreter looks at
  // the link itself and not at its target.
  fs::create_symlink(program, fs::path(dir.path()) / "link.exe");

  const CmdResult result = run(BatchLines({"@echo off", "chcp 65001", "del \"Drakmoor.exe\"",
                                           "ren \"Drakmoor.exe.new\" \"Drakmoor.exe\"", "del \"link.exe\"",
                                           "start \"\" \"Drakmoor.exe\""}));
  kill(running, SIGKILL);
  // The file stays busy until the process has really ended, and the delete at the end of the test
  // depends on that. The copy started by the script has no operand, so it ends by itself.
  waitpid(running, nullptr, 0);
  EXPECT_EQ(result.code, 1);
  EXPECT_NE(result.err.find(":3: del \"Drakmoor.exe\": cannot delete \"Drakmoor.exe\": the file is in use (error 32)"),
            std::string::npos)
      << result.err;
  EXPECT_NE(result.err.find(":4: ren "), std::string::npos) << result.err;
  EXPECT_EQ(result.err.find(":5: "), std::string::npos) << result.err;  // a link is not in use
  EXPECT_EQ(result.err.find(":6: "), std::string::npos) << result.err;
  // Compared inside EXPECT_TRUE so that a failure does not print the whole binary.
  EXPECT_TRUE(ReadWhole(program) == original);
  EXPECT_EQ(dir.read("Drakmoor.exe.new"), "new build");
  EXPECT_FALSE(fs::is_symlink(fs::path(dir.path()) / "link.exe"));

  // Once the program has ended, the same line deletes it.
  const CmdResult after = run(BatchLines({"del \"Drakmoor.exe\""}));
  EXPECT_EQ(after.code, 0) << after.err;
  EXPECT_FALSE(exists("Drakmoor.exe"));
}

// As on Windows, the script is read anew for each line: once it has deleted itself, nothing after
// that line runs.
TEST_F(CmdTest, ScriptThatDeletesItselfStopsThere) {
  dir.write("before", "x");
  dir.write("after", "x");
  // The script names itself in the middle. Stopping there is no error, so the exit code stays 0
  // while "after" survives.
  const CmdResult result = run(BatchLines({"del \"before\"", "del update.bat", "del \"after\""}));
  EXPECT_EQ(result.code, 0) << result.err;
  EXPECT_FALSE(exists("before"));
  EXPECT_FALSE(exists("update.bat"));
  EXPECT_TRUE(exists("after"));
}

TEST_F(CmdTest, LinesEndedByLineFeedAloneAndALastLineWithoutEnding) {
  dir.write("a", "x");
  dir.write("b", "x");
  // Written without BatchLines, which would end both lines with CR LF.
  const CmdResult result = run("del \"a\"\ndel \"b\"");
  EXPECT_EQ(result.code, 0) << result.err;
  EXPECT_FALSE(exists("a"));
  EXPECT_FALSE(exists("b"));
}

TEST_F(CmdTest, MissingScriptFails) {
  // Calls RunCmd directly, since run would create the script first.
  const CmdResult result = RunCmd(dir.path() + "/none.bat");
  EXPECT_EQ(result.code, 1);
  EXPECT_NE(result.err.find("cannot be found"), std::string::npos);
}

// Lines the Windows interpreter would read otherwise than we could, or that are not ours: each is
// reported with its number and reason, changes nothing, and the next line still runs.
struct RefusedLine {
  // The line is both put into the script and expected word for word in the error output; the
  // reason only has to occur somewhere in that output.
  const char* line;
  const char* reason;
};

class RefusedLineTest : public CmdTest, public ::testing::WithParamInterface<RefusedLine> {};

TEST_P(RefusedLineTest, IsReportedAndSkipped) {
  // Both files exist so that a refused line obeyed even in part would show: a delete or rename
  // would disturb them, and a "touch x" passed on to a shell would create "x".
  dir.write("a", "kept");
  dir.write("b", "kept");
  dir.write("after", "x");
  const CmdResult result = run(BatchLines({GetParam().line, "del \"after\""}));
  EXPECT_EQ(result.code, 1);
  EXPECT_NE(result.err.find(std::string(":1: ") + GetParam().line + ": "), std::string::npos) << result.err;
  EXPECT_NE(result.err.find(GetParam().reason), std::string::npos) << result.err;
  EXPECT_EQ(dir.read("a"), "kept");
  EXPECT_EQ(dir.read("b"), "kept");
  EXPECT_FALSE(exists("x"));
  EXPECT_FALSE(exists("after"));
}

// Each pair holds a script line and a part of its expected message. Several lines hide a second
// command behind a separator or substitution that a shell would run. Process ids 0 and -1 must be
// refused because kill() takes them as a whole process group and as every process it may signal. A
// ping count of 0 would mean a wait of minus one second. Renaming "a" to "b" is well formed and
// fails only because the test has created both files.
INSTANTIATE_TEST_SUITE_P(
    Cmd, RefusedLineTest,
    ::testing::Values(RefusedLine{"touch x", "unknown command \"touch\""},
                      RefusedLine{"\"a\"", "unknown command \"a\""},
                      RefusedLine{"echo hello", "syntax"},
                      RefusedLine{"chcp 850", "only code page 65001"},
                      RefusedLine{"del \"a\"; touch x", "after a closing quote"},
                      RefusedLine{"del a; touch x", "\";\" is not supported"},
                      RefusedLine{"del a & touch x", "\"&\" is not supported"},
                      RefusedLine{"del a | touch x", "\"|\" is not supported"},
                      RefusedLine{"del $(touch x)", "\"(\" is not supported"},
                      RefusedLine{"del `touch x`", "syntax"},
                      RefusedLine{"del \"%CD%\\a\"", "\"%\" is not supported"},
                      RefusedLine{"del \"a", "missing closing quote"},
                      RefusedLine{"del \"a\" \"b\"", "syntax"},
                      RefusedLine{"del \"*\"", "wildcards"},
                      RefusedLine{"del /Q a", "syntax"},
                      RefusedLine{"ren a b", "syntax"},
                      RefusedLine{"ren \"a\" \"sub\\b\"", "plain file name"},
                      RefusedLine{"ren \"a\" \"b\"", "a file of that name exists"},
                      RefusedLine{"taskkill /F /PID 1", "syntax"},
                      RefusedLine{"taskkill /PID 0", "not a process id"},
                      RefusedLine{"taskkill /PID -1", "not a process id"},
                      RefusedLine{"ping 127.0.0.1 -n 2", "syntax"},
                      RefusedLine{"ping 192.0.2.1 -n 2 > nul", "syntax"},
                      RefusedLine{"ping 127.0.0.1 -n 0 > nul", "not a request count"},
                      RefusedLine{"start \"title\" \"a\"", "syntax"},
                      RefusedLine{"start \"\" a", "syntax"}));

}  // namespace
