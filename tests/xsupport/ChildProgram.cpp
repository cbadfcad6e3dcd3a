/*
 * Starts programs by fork and exec and ends them again. SpawnProgram prepares everything before
 * forking, and the child reports a failed start through a pipe that a successful exec closes, so
 * the caller gets either a process id or an exception. ChildProgram ties one such process to a
 * temporary folder holding its output. An end is noticed without reaping, so the process id stays
 * reserved until KillAndReap collects it.
 */
#include "xsupport/ChildProgram.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace {

// Opens an output file for a child before the fork, so the child itself only duplicates it.
int OpenOutput(const std::string& path) {
  if (path.empty()) return open("/dev/null", O_WRONLY | O_CLOEXEC);
  return open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
}

// The child's side between fork and exec: only async-signal-safe calls, everything prepared
// before the fork. Failures are reported through errorFd as an errno value.
[[noreturn]] void RunChild(const SpawnRequest& request, const std::vector<int>& keep, const char* path,
                           char* const* argv, char* const* envp, int outFd, int errFd, int errorFd, pid_t parent) {
  auto fail = [errorFd]() {
    // Saved first, since write may change errno. _exit then skips the exit handlers and stdio
    // buffers copied from the parent.
    const int e = errno;
    (void)!write(errorFd, &e, sizeof e);
    _exit(127);
  };
  if (request.dieWithTest) {
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) fail();
    // The parent may have ended before the call above took effect.
    if (getppid() != parent) _exit(127);
  }
  // The child becomes leader of a group numbered like its own process id, which is what
  // KillAndReap and StopProgram test before signalling a whole group.
  if (request.ownProcessGroup && setpgid(0, 0) != 0) fail();
  // A blocked mask and ignored signals survive exec, so both are put back to their defaults here.
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  for (int sig : {SIGPIPE, SIGCHLD, SIGTERM, SIGINT, SIGHUP, SIGQUIT}) signal(sig, SIG_DFL);
  const int devNull = open("/dev/null", O_RDONLY);
  if (devNull < 0 || dup2(devNull, STDIN_FILENO) < 0) fail();
  if (dup2(outFd, STDOUT_FILENO) < 0 || dup2(errFd, STDERR_FILENO) < 0) fail();
  // Nothing of the test's own descriptors leaks in except what was asked for (and the error pipe,
  // which exec closes); keep is sorted before the fork.
  unsigned next = 3;
  // With keep holding 5 and 8 this closes 3 to 4 and 6 to 7, and the call after the loop closes
  // everything from 9 up. A duplicate closes nothing more.
  for (int fd : keep) {
    if (fd < 3) continue;
    if (static_cast<unsigned>(fd) > next) close_range(next, static_cast<unsigned>(fd) - 1, 0);
    next = std::max(next, static_cast<unsigned>(fd) + 1);
  }
  close_range(next, ~0U, 0);
  // Only the requested descriptors lose close-on-exec. The error pipe is not among them, so exec
  // still closes it.
  for (int fd : request.keepFds) {
    if (fd < 3) continue;
    const int flags = fcntl(fd, F_GETFD);
    if (flags < 0 || fcntl(fd, F_SETFD, flags & ~FD_CLOEXEC) != 0) fail();
  }
  if (!request.cwd.empty() && chdir(request.cwd.c_str()) != 0) fail();
  // execve returns only when it failed.
  execve(path, argv, envp);
  fail();
  _exit(127);
}

// Whether the program has ended, without reaping it: a zombie keeps its process id and group
// reserved, so signalling the group later cannot reach a stranger.
bool HasEnded(pid_t pid, siginfo_t* info) {
  siginfo_t local{};
  siginfo_t* out = info ? info : &local;
  // With WNOHANG, waitid also succeeds when nothing has ended yet; a process id still at 0 tells
  // that case apart.
  out->si_pid = 0;
  if (waitid(P_PID, static_cast<id_t>(pid), out, WEXITED | WNOHANG | WNOWAIT) != 0) return errno == ECHILD;
  return out->si_pid == pid;
}

// Kills what is left of the program's group (or the program alone) and reaps it.
int KillAndReap(pid_t pid) {
  // A negative id signals the whole group. That is done only when the program leads its own, since
  // otherwise it may share the tests' group.
  if (getpgid(pid) == pid) kill(-pid, SIGKILL);
  else kill(pid, SIGKILL);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return status;
}

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

}  // namespace

// A name with a slash is checked as it stands; any other is looked up along PATH, where the first
// match wins. The result is empty when nothing fits.
std::string FindProgram(const std::string& name) {
  if (name.find('/') != std::string::npos) return access(name.c_str(), X_OK) == 0 ? name : std::string();
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  // The bound is inclusive so that a trailing empty entry counts: "/bin:" gives /bin and then the
  // current folder.
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string dir = dirs.substr(start, end - start);
    if (dir.empty()) dir = ".";
    const std::string candidate = dir + "/" + name;
    struct stat st{};
    // Folders can pass the X_OK check too, hence the test for a regular file.
    if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(candidate.c_str(), X_OK) == 0)
      return candidate;
    start = end + 1;
  }
  return {};
}

pid_t SpawnProgram(const SpawnRequest& request) {
  const std::string path = FindProgram(request.path);
  if (path.empty()) throw std::runtime_error("program not found: " + request.path);
  std::vector<std::string> argStrings;
  argStrings.push_back(request.path);
  argStrings.insert(argStrings.end(), request.args.begin(), request.args.end());
  std::vector<char*> argv;
  // These pointers lead into argStrings, which must not change or go away before the fork.
  for (auto& a : argStrings) argv.push_back(a.data());
  argv.push_back(nullptr);
  // The child gets exactly this list and inherits nothing; an empty list means an empty
  // environment.
  std::vector<std::string> envStrings = request.env;
  std::vector<char*> envp;
  for (auto& e : envStrings) envp.push_back(e.data());
  envp.push_back(nullptr);

  const int outFd = OpenOutput(request.stdoutPath);
  const int errFd = OpenOutput(request.stderrPath);
  int errorPipe[2] = {-1, -1};
  if (outFd < 0 || errFd < 0 || pipe2(errorPipe, O_CLOEXEC) != 0) {
    const std::string reason = std::strerror(errno);
    if (outFd >= 0) close(outFd);
    if (errFd >= 0) close(errFd);
    throw std::runtime_error("cannot prepare to start " + request.path + ": " + reason);
  }
  std::vector<int> keep = request.keepFds;
  // Without this the child would close its own way of reporting a failure.
  keep.push_back(errorPipe[1]);
  std::sort(keep.begin(), keep.end());
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid == 0) RunChild(request, keep, path.c_str(), argv.data(), envp.data(), outFd, errFd, errorPipe[1], parent);
  const int forkErrno = errno;
  close(outFd);
  close(errFd);
  // The parent's copy of the write end must go, or the read below would never see the pipe close.
  close(errorPipe[1]);
  if (pid < 0) {
    close(errorPipe[0]);
    throw std::runtime_error("cannot fork for " + request.path + ": " + std::strerror(forkErrno));
  }
  int childErrno = 0;
  ssize_t n;
  do {
    n = read(errorPipe[0], &childErrno, sizeof childErrno);
  } while (n < 0 && errno == EINTR);
  close(errorPipe[0]);
  // A whole int means the start failed, and the dead child is reaped before throwing. End of file
  // means exec went through.
  if (n == static_cast<ssize_t>(sizeof childErrno)) {
    waitpid(pid, nullptr, 0);
    throw std::runtime_error("cannot start " + path + ": " + std::strerror(childErrno));
  }
  return pid;
}

// Asks with SIGTERM, waits up to graceMs, then kills and reaps in either case, which also ends
// leftovers in the program's group. Returns the raw wait status, not an exit code.
int StopProgram(pid_t pid, int graceMs) {
  // Zero and negative ids would address process groups in kill.
  if (pid <= 0) return -1;
  if (!HasEnded(pid, nullptr)) {
    if (getpgid(pid) == pid) kill(-pid, SIGTERM);
    else kill(pid, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(graceMs);
    while (!HasEnded(pid, nullptr) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return KillAndReap(pid);
}

ChildProgram::ChildProgram(const std::string& path, std::vector<std::string> args, std::vector<std::string> env,
                           const std::string& cwd) {
  std::string pattern = (std::filesystem::temp_directory_path() / "xchild-XXXXXX").string();
  // mkdtemp writes the final name into the string itself.
  if (!mkdtemp(pattern.data())) throw std::runtime_error(std::string("cannot make a folder: ") + std::strerror(errno));
  dir_ = pattern;
  SpawnRequest request;
  request.path = path;
  request.args = std::move(args);
  request.env = std::move(env);
  request.cwd = cwd;
  request.stdoutPath = dir_ + "/stdout";
  request.stderrPath = dir_ + "/stderr";
  try {
    pid_ = SpawnProgram(request);
  } catch (...) {
    // The destructor does not run when a constructor throws, so the folder is removed here.
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
    throw;
  }
}

ChildProgram::~ChildProgram() {
  // Running only looks at the end without collecting it, so a program that ended by itself still
  // has to be reaped here.
  if (pid_ > 0 && !reaped_) KillAndReap(pid_);
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

bool ChildProgram::Running() {
  if (ended_) return false;
  siginfo_t info{};
  if (!HasEnded(pid_, &info)) return true;
  ended_ = true;
  if (info.si_code == CLD_EXITED) {
    exitCode_ = info.si_status;
  } else {
    termSignal_ = info.si_status;
    // Death by a signal follows the shell's convention: SIGKILL, 9, gives 137.
    exitCode_ = 128 + info.si_status;
  }
  return false;
}

int ChildProgram::ExitCode(int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (Running()) {
    if (std::chrono::steady_clock::now() >= deadline) {
      KillAndReap(pid_);
      // The process id is free for reuse from here on, so these flags keep the destructor and
      // Signal away from it.
      reaped_ = true;
      ended_ = true;
      exitCode_ = -1;
      termSignal_ = 0;
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return exitCode_;
}

void ChildProgram::Signal(int sig) {
  if (pid_ > 0 && !ended_) kill(pid_, sig);
}

// Read afresh on each call, so output written so far can be seen while the program still runs.
std::string ChildProgram::Stdout() { return ReadWholeFile(dir_ + "/stdout"); }
std::string ChildProgram::Stderr() { return ReadWholeFile(dir_ + "/stderr"); }
