// StartDetachedProcess: what the started process gets, looked at from /proc while it runs.

#include "platform/os/Spawn.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "cmd/CmdRun.h"
#include "os/ScratchDir.h"

namespace fs = std::filesystem;
using namespace std::string_literals;

namespace {

std::string procFile(pid_t pid, const char* name) {
  return ReadWhole(fs::path("/proc") / std::to_string(pid) / name);
}

// Field n (1-based) of /proc/PID/stat; the command name in field 2 may hold spaces, so count after it.
std::string statField(pid_t pid, int n) {
  const std::string stat = procFile(pid, "stat");
  const size_t close = stat.rfind(')');
  if (close == std::string::npos) return {};
  std::istringstream rest(stat.substr(close + 2));
  std::string field;
  for (int i = 3; i <= n && rest >> field; ++i) {
  }
  return field;
}

// Our child whose argument list holds marker, as the kernel shows it. The start returns before the
// child has replaced itself with the program, so look again for a while.
pid_t findChild(const std::string& marker) {
  for (int attempt = 0; attempt < 500; ++attempt) {
    for (const auto& entry : fs::directory_iterator("/proc")) {
      const std::string name = entry.path().filename();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      const pid_t pid = std::stoi(name);
      const bool ours = statField(pid, 4) == std::to_string(getpid());
      if (ours && procFile(pid, "cmdline").find(marker) != std::string::npos) return pid;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return -1;
}

// A line of /proc/PID/status, such as "SigBlk:\t0000000000000000".
std::string statusLine(pid_t pid, const std::string& key) {
  std::istringstream status(procFile(pid, "status"));
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(key + ":", 0) == 0) return line.substr(key.size() + 1);
  }
  return {};
}

// A signal set of /proc/PID/status, such as SigBlk; bit n - 1 stands for signal n.
std::uint64_t signalSet(pid_t pid, const std::string& key) {
  return std::stoull(statusLine(pid, key), nullptr, 16);
}

// glibc's spawn leaves its own two internal signals (32 and 33, below SIGRTMIN) ignored in every
// child; no program can use them, so they do not count.
constexpr std::uint64_t kLibcSignals = std::uint64_t{3} << 31;

// The process has left /proc, so it was reaped; a zombie would stay there in state Z.
bool vanishes(pid_t pid) {
  for (int i = 0; i < 200; ++i) {
    if (!fs::exists(fs::path("/proc") / std::to_string(pid))) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

class SpawnTest : public ::testing::Test {
protected:
  ScratchDir dir;
};

// sh runs a sleep and then one more command, so it stays the process we started until it is ended.
const String kShell = u"/bin/sh";
const String kSleep = u"sleep 30; :";

TEST_F(SpawnTest, ArgumentsArriveWholeAndTheWorkingDirectoryIsSet) {
  fs::create_directories(dir.path() + "/Game Folder");
  const std::vector<String> args = {u"-c", kSleep, u"marker-args", u"two words",
                                    S("caf\xC3\xA9 \"quoted\" $HOME;x")};
  ASSERT_TRUE(StartDetachedProcess(kShell, args, u"game folder"));
  const pid_t pid = findChild("marker-args");
  ASSERT_GT(pid, 0);
  EXPECT_EQ(procFile(pid, "cmdline"),
            "/bin/sh\0-c\0sleep 30; :\0marker-args\0two words\0caf\xC3\xA9 \"quoted\" $HOME;x\0"s);
  EXPECT_EQ(fs::read_symlink(fs::path("/proc") / std::to_string(pid) / "cwd"),
            fs::canonical(dir.path() + "/Game Folder"));
  kill(pid, SIGKILL);
  EXPECT_TRUE(vanishes(pid));
}

TEST_F(SpawnTest, TheProcessLeadsANewSessionOnDevNullWithDefaultSignals) {
  // What the starter ignores or blocks must not reach the started program.
  struct sigaction ignore = {}, previous = {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &previous);
  sigset_t blocked, old;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &blocked, &old);
  const int extra = open("/dev/zero", O_RDONLY);  // a descriptor without close-on-exec
  const bool started = StartDetachedProcess(kShell, {u"-c", kSleep, u"marker-session"}, {});
  close(extra);
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  sigaction(SIGPIPE, &previous, nullptr);
  ASSERT_TRUE(started);

  const pid_t pid = findChild("marker-session");
  ASSERT_GT(pid, 0);
  EXPECT_EQ(getsid(pid), pid);
  EXPECT_NE(getsid(pid), getsid(0));
  const fs::path fds = fs::path("/proc") / std::to_string(pid) / "fd";
  int count = 0;
  for (const auto& fd : fs::directory_iterator(fds)) {
    ++count;
    EXPECT_EQ(fs::read_symlink(fd.path()), "/dev/null") << fd.path();
  }
  EXPECT_EQ(count, 3);
  // The shell blocks every signal for a moment while it forks its own child: wait for it to settle.
  // A mask inherited from the starter (SIGUSR1 here) never goes away.
  for (int i = 0; i < 500 && signalSet(pid, "SigBlk") != 0u; ++i) usleep(10000);
  EXPECT_EQ(signalSet(pid, "SigBlk"), 0u);
  EXPECT_EQ(signalSet(pid, "SigIgn") & ~kLibcSignals, 0u);
  kill(pid, SIGKILL);
  EXPECT_TRUE(vanishes(pid));
}

// The started process stays our child until it ends; it must not linger as a zombie after that.
TEST_F(SpawnTest, AnEndedProcessLeavesNoZombie) {
  ASSERT_TRUE(StartDetachedProcess(kShell, {u"-c", kSleep, u"marker-zombie"}, {}));
  const pid_t pid = findChild("marker-zombie");
  ASSERT_GT(pid, 0);
  kill(pid, SIGTERM);
  EXPECT_TRUE(vanishes(pid)) << "state " << statField(pid, 3);
}

// A relative program comes from the caller's directory, matched regardless of letter case, even when
// the process is to run elsewhere.
TEST_F(SpawnTest, RelativeProgramIsFoundFromTheCallersDirectory) {
  fs::create_symlink("/bin/sh", dir.path() + "/Shell");
  fs::create_directories(dir.path() + "/elsewhere");
  ASSERT_TRUE(StartDetachedProcess(u"shell", {u"-c", kSleep, u"marker-relative"}, u"elsewhere"));
  const pid_t pid = findChild("marker-relative");
  ASSERT_GT(pid, 0);
  EXPECT_EQ(procFile(pid, "cmdline"), dir.path() + "/Shell\0-c\0sleep 30; :\0marker-relative\0"s);
  kill(pid, SIGKILL);
  EXPECT_TRUE(vanishes(pid));
}

TEST_F(SpawnTest, FailsWhenTheProgramOrTheFolderIsMissingOrNotExecutable) {
  dir.write("plain.txt", "not a program");
  EXPECT_FALSE(StartDetachedProcess(u"missing program", {}, {}));
  EXPECT_FALSE(StartDetachedProcess(u"plain.txt", {}, {}));
  EXPECT_FALSE(StartDetachedProcess(kShell, {u"-c", u":"}, u"no such folder"));
  EXPECT_FALSE(StartDetachedProcess({}, {}, {}));
}

}  // namespace
