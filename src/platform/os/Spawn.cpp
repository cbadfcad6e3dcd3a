#include "platform/os/Spawn.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <thread>

#include "platform/os/NativePath.h"

extern char** environ;

namespace {

// The caller's current directory with a final "/", for making a relative program absolute.
std::string currentDirectory() {
  std::string buffer(256, '\0');
  for (;;) {
    if (getcwd(buffer.data(), buffer.size())) {
      buffer.resize(buffer.find('\0'));
      if (buffer.empty() || buffer.back() != '/') buffer += '/';
      return buffer;
    }
    if (errno != ERANGE) return {};
    buffer.resize(buffer.size() * 2);
  }
}

// Owns the spawn attributes and file actions for the length of one start.
class SpawnSetup {
public:
  SpawnSetup() {
    posix_spawnattr_init(&attributes_);
    posix_spawn_file_actions_init(&actions_);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attributes_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  // A new session, no blocked signals and every signal at its default: a starter that ignores
  // SIGPIPE or blocks SIGTERM must not pass that on to a program that runs for hours.
  bool detach() {
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    return posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK |
                                                      POSIX_SPAWN_SETSIGDEF) == 0 &&
           posix_spawnattr_setsigmask(&attributes_, &none) == 0 &&
           posix_spawnattr_setsigdefault(&attributes_, &all) == 0;
  }

  // The standard streams on /dev/null and nothing else of the caller's left open.
  bool silence() {
    return posix_spawn_file_actions_addopen(&actions_, STDIN_FILENO, "/dev/null", O_RDONLY, 0) == 0 &&
           posix_spawn_file_actions_addopen(&actions_, STDOUT_FILENO, "/dev/null", O_WRONLY, 0) == 0 &&
           posix_spawn_file_actions_addopen(&actions_, STDERR_FILENO, "/dev/null", O_WRONLY, 0) == 0 &&
           posix_spawn_file_actions_addclosefrom_np(&actions_, STDERR_FILENO + 1) == 0;
  }

  // glibc changes the directory in the child, between its start and the exec, and reports a
  // failure of it as the failure of the start.
  bool changeDirectory(const std::string& dir) {
    return posix_spawn_file_actions_addchdir_np(&actions_, dir.c_str()) == 0;
  }

  // glibc's posix_spawn returns only after the exec, with its error when the exec failed.
  bool spawn(const std::string& path, const std::vector<std::string>& args, pid_t& pid) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    return posix_spawn(&pid, path.c_str(), &actions_, &attributes_, argv.data(), environ) == 0;
  }

private:
  posix_spawnattr_t attributes_;
  posix_spawn_file_actions_t actions_;
};

// The started process stays our child until it ends; a thread waits for exactly that process, so it
// never becomes a zombie and nobody else's children are taken.
void reapInBackground(pid_t pid) {
  try {
    std::thread([pid] {
      int status;
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (const std::system_error&) {
    // No thread to spare: the process still runs; it is reaped when we end.
  }
}

}  // namespace

bool StartDetachedProcess(const String& program, const std::vector<String>& args, const String& workingDir) {
  // A NUL would cut a name or an argument short without a word: refuse it instead.
  if (program.empty() || program.find(u'\0') != String::npos || workingDir.find(u'\0') != String::npos)
    return false;
  std::string path = NativePath(program);
  if (path.front() != '/') {
    const std::string current = currentDirectory();
    if (current.empty()) return false;
    path = current + path;
  }

  std::vector<std::string> nativeArgs;
  for (const String& arg : args) {
    if (arg.find(u'\0') != String::npos) return false;
    nativeArgs.push_back(StringToUtf8(arg));
  }

  SpawnSetup setup;
  if (!setup.detach() || !setup.silence()) return false;
  if (!workingDir.empty() && !setup.changeDirectory(NativePath(workingDir))) return false;
  pid_t pid = 0;
  if (!setup.spawn(path, nativeArgs, pid)) return false;
  reapInBackground(pid);
  return true;
}
