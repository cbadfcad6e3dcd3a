#pragma once
// Shared pieces of the engine tests: a pass run by the headless pass runner in a child process
// against the loopback server, over a fresh folder with a game folder and a launcher folder.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "server/Fixtures.h"
#include "server/FileListBuilder.h"
#include "server/TestServer.h"
#include "support/TestMain.h"

namespace fs = std::filesystem;

// What one run of the pass runner printed, line by line, and how it ended.
struct PassResult {
  int exitCode = -1;
  std::vector<std::string> lines;

  bool Has(const std::string& line) const {
    for (const auto& l : lines)
      if (l == line) return true;
    return false;
  }
  std::vector<std::string> Starting(const std::string& prefix) const {
    std::vector<std::string> found;
    for (const auto& l : lines)
      if (l.rfind(prefix, 0) == 0) found.push_back(l);
    return found;
  }
  std::string Text() const {
    std::string all;
    for (const auto& l : lines) all += l + "\n";
    return all;
  }
};

// srv/ is served, game/ is the current directory of the pass, launcher/ holds a copy of the pass
// runner so that "data.dat" lands in launcher/<game path folder>.
class PassFolder {
public:
  PassFolder() {
    char pattern[] = "/tmp/engine_tests.XXXXXX";
    root_ = mkdtemp(pattern);
    fs::create_directories(Server());
    fs::create_directories(Game());
    fs::create_directories(Launcher());
    fs::copy_file(PASSRUN, Launcher() / "passrun");
  }
  ~PassFolder() {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  PassFolder(const PassFolder&) = delete;
  PassFolder& operator=(const PassFolder&) = delete;

  fs::path Server() const { return root_ / "srv"; }
  fs::path Game() const { return root_ / "game"; }
  fs::path Launcher() const { return root_ / "launcher"; }
  // "data.dat" for the game path "sys\game.bin" that Run uses by default.
  fs::path DataDat() const { return Launcher() / "sys" / "data.dat"; }

  // Runs the pass runner with args (options, then BASE and GAMEPATH) in the game folder. fileSizeLimit
  // above 0 limits the size of every file the child writes.
  PassResult Run(const std::vector<std::string>& args, long fileSizeLimit = 0) const {
    int out[2];
    if (pipe(out) != 0) return {};
    // Everything the child needs is built before the fork: the child of a threaded process may
    // only call what is safe after fork (no allocation).
    const std::string program = (Launcher() / "passrun").string();
    const std::string game = Game().string();
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      const std::string entry = *e;
      const std::string name = entry.substr(0, entry.find('='));
      bool replaced = false;
      for (const auto& [n, v] : environment) replaced = replaced || n == name;
      if (!replaced) env.push_back(entry);
    }
    for (const auto& [name, value] : environment) env.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
      close(out[0]);
      dup2(out[1], STDOUT_FILENO);
      close(out[1]);
      if (chdir(game.c_str()) != 0) _exit(126);
      // Stays set across exec: a pass that hangs ends by SIGALRM instead of holding the test.
      if (timeLimitSeconds > 0) alarm(timeLimitSeconds);
      if (fileSizeLimit > 0) {
        rlimit limit{static_cast<rlim_t>(fileSizeLimit), static_cast<rlim_t>(fileSizeLimit)};
        setrlimit(RLIMIT_FSIZE, &limit);
      }
      execve(program.c_str(), argv.data(), envp.data());
      _exit(127);
    }
    close(out[1]);
    std::string output;
    char buffer[4096];
    ssize_t n;
    while ((n = read(out[0], buffer, sizeof buffer)) > 0) output.append(buffer, n);
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    PassResult result;
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) result.lines.push_back(line);
    return result;
  }

  std::string ReadGame(const std::string& relative) const { return ReadFile(Game() / relative); }
  bool GameHas(const std::string& relative) const { return fs::exists(Game() / relative); }
  void WriteGame(const std::string& relative, const std::string& content) const {
    WriteFile(Game() / relative, content);
  }

  // Set in the runner's environment for every Run.
  std::vector<std::pair<std::string, std::string>> environment;
  // Above 0: a run that takes longer is ended (exit code 128 + SIGALRM).
  unsigned timeLimitSeconds = 0;

private:
  fs::path root_;
};

// The stored timestamp as the runner prints it at the end.
inline std::string EndLine(double stored) { return "end\t" + [&] {
  uint64_t bits;
  std::memcpy(&bits, &stored, sizeof bits);
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(bits));
  return std::string(hex);
}(); }
