#pragma once
// Runs the built interpreter on a script of the test's own, in the current directory, and keeps what
// it wrote to standard output and error.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>

extern char** environ;

struct CmdResult {
  int code = -1;  // exit code; -1 when it did not exit normally
  std::string out;
  std::string err;
};

// The lines of a script as the launcher writes it: every line ended by CR LF.
inline std::string BatchLines(std::initializer_list<std::string> lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

inline std::string ReadWhole(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

// cmd with the script's path as its one argument.
inline CmdResult RunCmd(const std::string& scriptPath) {
  char pattern[] = "/tmp/cmd_output.XXXXXX";
  const std::filesystem::path logs = mkdtemp(pattern);
  const std::string out = logs / "out", err = logs / "err";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT, 0600);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT, 0600);
  const std::string program = CMD_PROGRAM;
  char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(scriptPath.c_str()), nullptr};
  CmdResult result;
  pid_t pid;
  if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ) == 0) {
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status)) result.code = WEXITSTATUS(status);
  }
  posix_spawn_file_actions_destroy(&actions);
  result.out = ReadWhole(out);
  result.err = ReadWhole(err);
  std::filesystem::remove_all(logs);
  return result;
}
