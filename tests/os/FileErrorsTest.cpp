// Failed file calls report the Windows codes the launcher shows in its boxes. Every case is a real
// failure of the system call underneath.

#include <gtest/gtest.h>
#include <sched.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "ChildProcess.h"
#include "ScratchDir.h"
#include "platform/os/Files.h"

// Makes file calls fail for real and compares GetLastError with the Windows code expected for each
// failure. The plain cases sit in one table and work on the small folder tree that the fixture
// sets up. Cases that need a mount or a resource limit run in a forked child, which hands the
// error code back as its exit code. The last test shows that the error code is kept per thread.
// environ is declared here for posix_spawn, which passes it to the spawned program.
extern char** environ;

namespace {

// Shares everything and creates nothing, so a failure comes from the path and not from the sharing
// flags.
HANDLE openForReading(const String& path) {
  return CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// CREATE_ALWAYS accepts both missing and existing files, which leaves the name, the folder or the
// permissions as reasons to fail. Cases about the file's existence pass another mode.
HANDLE createForWriting(const String& path, DWORD creation = CREATE_ALWAYS) {
  return CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, creation, FILE_ATTRIBUTE_NORMAL,
                     nullptr);
}

// True when the call failed; an unexpected handle is closed.
bool openFailed(HANDLE handle) {
  // No further call is made on this path, so the caller still finds the error code of the open.
  if (handle == INVALID_HANDLE_VALUE) return true;
  CloseHandle(handle);
  return false;
}

class FileErrors : public ::testing::Test {
protected:
  void SetUp() override {
    scratch.write("plain.txt", "text");
    std::filesystem::create_directory("dir");
  }
  // Tests use relative names and rely on this folder being the current directory while the fixture
  // lives.
  ScratchDir scratch;
};

TEST_F(FileErrors, FailedCallsGiveWindowsCodes) {
  struct Case {
    const char* what;
    std::function<bool()> fails;
    DWORD expected;
  };
  // POSIX open accepts a folder for reading, yet the expected answer is Windows'
  // ERROR_ACCESS_DENIED. The name with a NUL gives its length, 9 + 1 + 1 = 11, because a string
  // built from the literal alone would end at "plain.txt". The 300 letters exceed the 255 bytes
  // Linux allows for a name.
  const Case cases[] = {
      {"missing file", [] { return openFailed(openForReading(u"absent.txt")); }, ERROR_FILE_NOT_FOUND},
      {"missing file to truncate", [] { return openFailed(createForWriting(u"absent.txt", TRUNCATE_EXISTING)); },
       ERROR_FILE_NOT_FOUND},
      {"missing parent, reading", [] { return openFailed(openForReading(u"nodir\\x.txt")); }, ERROR_PATH_NOT_FOUND},
      {"missing parent, creating", [] { return openFailed(createForWriting(u"nodir\\x.txt")); },
       ERROR_PATH_NOT_FOUND},
      {"file where a folder is expected", [] { return openFailed(createForWriting(u"plain.txt\\x.txt")); },
       ERROR_PATH_NOT_FOUND},
      {"folder opened for writing", [] { return openFailed(createForWriting(u"dir")); }, ERROR_ACCESS_DENIED},
      {"folder opened for reading", [] { return openFailed(openForReading(u"dir")); }, ERROR_ACCESS_DENIED},
      {"CREATE_NEW on an existing file", [] { return openFailed(createForWriting(u"plain.txt", CREATE_NEW)); },
       ERROR_FILE_EXISTS},
      {"name too long", [] { return openFailed(createForWriting(String(300, u'n'))); },
       ERROR_FILENAME_EXCED_RANGE},
      {"empty path", [] { return openFailed(openForReading(u"")); }, ERROR_INVALID_NAME},
      {"NUL inside the name", [] { return openFailed(openForReading(String(u"plain.txt\0x", 11))); },
       ERROR_INVALID_NAME},
      {"CreateDir on a folder", [] { return !CreateDir(u"dir"); }, ERROR_ALREADY_EXISTS},
      {"CreateDir on a file", [] { return !CreateDir(u"plain.txt"); }, ERROR_ALREADY_EXISTS},
      {"CreateDir with a missing parent", [] { return !CreateDir(u"nodir\\sub"); }, ERROR_PATH_NOT_FOUND},
      {"ForceDirectories through a file", [] { return !ForceDirectories(u"plain.txt\\sub"); },
       ERROR_ALREADY_EXISTS},
      {"ForceDirectories of nothing", [] { return !ForceDirectories(u""); }, ERROR_INVALID_NAME},
      {"DeleteFileW of a missing file", [] { return !DeleteFileW(u"absent.txt"); }, ERROR_FILE_NOT_FOUND},
      {"DeleteFileW of a folder", [] { return !DeleteFileW(u"dir"); }, ERROR_ACCESS_DENIED},
      {"MoveFileW onto an existing file", [] { return !MoveFileW(u"dir", u"plain.txt"); }, ERROR_ALREADY_EXISTS},
      {"MoveFileW of a missing file", [] { return !MoveFileW(u"absent.txt", u"other.txt"); }, ERROR_FILE_NOT_FOUND},
      {"CloseHandle of a zeroed handle", [] { return !CloseHandle(nullptr); }, ERROR_INVALID_HANDLE},
      {"CloseHandle of the invalid handle", [] { return !CloseHandle(INVALID_HANDLE_VALUE); }, ERROR_INVALID_HANDLE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears the code of the case before, which could otherwise pass for this one's when both
    // expect the same.
    SetLastError(0);
    EXPECT_TRUE(c.fails());
    EXPECT_EQ(GetLastError(), c.expected);
  }
}

TEST_F(FileErrors, ReadOnlyFolderDeniesCreation) {
  std::filesystem::create_directory("locked");
  chmod("locked", 0555);
  // Asks the system instead of comparing user ids, as mode 0555 doesn't bind a user who may
  // override permissions.
  if (access("locked", W_OK) == 0) GTEST_SKIP() << "this user writes into read-only folders (root)";
  EXPECT_EQ(createForWriting(u"locked\\new.txt"), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

// A read-only bind mount refuses even root. The child makes one in namespaces of its own.
TEST_F(FileErrors, ReadOnlyFileSystemDeniesCreation) {
  // An exit code keeps only eight bits, so the marker stays below 256 and apart from 0 (file
  // created) and ERROR_ACCESS_DENIED.
  constexpr int kNoNamespaces = 200;
  std::filesystem::create_directory("mounted");
  const std::string target = scratch.path() + "/mounted";
  const ChildResult child = RunInChild([&] {
    // The ids are read before unshare; in a new user namespace without a map they would come back
    // as the overflow id.
    const uid_t uid = getuid();
    const gid_t gid = getgid();
    // The new user namespace gives the child the rights to mount in its new mount namespace. It
    // must be single-threaded for this, which a forked child is.
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return kNoNamespaces;
    const auto writeFile = [](const char* file, const std::string& text) {
      const int fd = open(file, O_WRONLY);
      const bool ok = fd >= 0 && write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
      if (fd >= 0) close(fd);
      return ok;
    };
    // Without extra rights, Linux accepts a gid_map only after setgroups is denied. A failure here
    // needs no check, as the gid_map write then fails and the test is skipped.
    writeFile("/proc/self/setgroups", "deny");
    // For user 1000 the line is "0 1000 1": id 0 inside stands for 1000 outside, for one id. The
    // maps come before the mounts, and the mount takes two steps because Linux ignores the
    // read-only flag while making a bind mount and applies it on the remount.
    if (!writeFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !writeFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1") ||
        mount(target.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
        mount(nullptr, target.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
      return kNoNamespaces;
    }
    if (createForWriting(u"mounted/new.txt") != INVALID_HANDLE_VALUE) return 0;
    return static_cast<int>(GetLastError());
  });
  ASSERT_TRUE(child.exited);
  if (child.code == kNoNamespaces) GTEST_SKIP() << "no user and mount namespaces here";
  EXPECT_EQ(child.code, static_cast<int>(ERROR_ACCESS_DENIED));
}

// /dev/full opens normally and refuses each write with "no space left", so only WriteFile can fail
// here.
TEST_F(FileErrors, FullDeviceGivesDiskFull) {
  const HANDLE full = CreateFileW(u"/dev/full", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(full, INVALID_HANDLE_VALUE);
  const char data[16] = {};
  // Starts at 99 to show that a failing WriteFile sets the count to 0.
  DWORD written = 99;
  EXPECT_FALSE(WriteFile(full, data, sizeof data, &written, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_DISK_FULL);
  EXPECT_EQ(written, 0u);
  CloseHandle(full);
}

// Past RLIMIT_FSIZE the kernel raises SIGXFSZ, which must not end the process.
TEST_F(FileErrors, FileSizeLimitGivesDiskFullWithoutEndingTheProcess) {
  const ChildResult child = RunInChild([]() -> int {
    const rlimit limit{1000, 1000};
    // The limit would stay with the test process, hence the child. Codes 250 to 252 mark a failed
    // step and can't be mistaken for ERROR_DISK_FULL, which is 112.
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 250;
    const HANDLE file = createForWriting(u"big.bin");
    if (file == INVALID_HANDLE_VALUE) return 251;
    const std::string data(4096, 'x');
    DWORD written = 0;
    // Of the 4096 bytes, 1000 fit under the limit. The call must report failure and still count
    // those 1000 as written.
    const bool ok = WriteFile(file, data.data(), static_cast<DWORD>(data.size()), &written, nullptr);
    // A second write, after the limit was met, fails at once.
    DWORD again = 99;
    const bool okAgain = WriteFile(file, data.data(), 1, &again, nullptr);
    // Taken before CloseHandle, which might change it.
    const DWORD error = GetLastError();
    CloseHandle(file);
    if (ok || okAgain || written != 1000 || again != 0) return 252;
    return static_cast<int>(error);
  });
  ASSERT_TRUE(child.exited) << "ended by signal " << child.code;
  EXPECT_EQ(child.code, static_cast<int>(ERROR_DISK_FULL));
}

// Writing to a running executable is the one sharing violation Linux enforces.
TEST_F(FileErrors, RunningExecutableOpenedForWritingIsASharingViolation) {
  // A copy of its own lets the test open the file for writing, so only the running program stands
  // in the way.
  std::filesystem::copy_file("/bin/sleep", "Sleeper");
  chmod("Sleeper", 0755);
  char program[] = "./Sleeper";
  char seconds[] = "30";
  char* argv[] = {program, seconds, nullptr};
  pid_t pid = 0;
  // posix_spawn returns once the program runs.
  ASSERT_EQ(posix_spawn(&pid, program, nullptr, nullptr, argv, environ), 0);

  // The second spelling must find the same file, as names are matched without regard to letter
  // case.
  for (const String& name : {String(u"Sleeper"), String(u"SLEEPER")}) {
    SCOPED_TRACE(StringToUtf8(name));
    EXPECT_EQ(createForWriting(name), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  }
  // Reading it stays possible, as the launcher hashes its own file while it runs.
  const HANDLE reader = openForReading(u"sleeper");
  EXPECT_NE(reader, INVALID_HANDLE_VALUE);
  CloseHandle(reader);

  // Ends the sleeper well before its 30 seconds, and waitpid then reaps it so that no zombie
  // remains.
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

TEST(LastError, BelongsToEachThread) {
  SetLastError(ERROR_DISK_FULL);
  // Starts at 1, so the ERROR_SUCCESS (0) checked below must have been read by the thread. Its own
  // SetLastError must not reach this thread either.
  DWORD seenByOther = 1;
  std::thread other([&] {
    seenByOther = GetLastError();
    SetLastError(ERROR_ACCESS_DENIED);
  });
  other.join();
  EXPECT_EQ(seenByOther, ERROR_SUCCESS);
  EXPECT_EQ(GetLastError(), ERROR_DISK_FULL);
}

}  // namespace
