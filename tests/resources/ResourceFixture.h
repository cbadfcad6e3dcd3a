#pragma once
// Tests that give the running test program other resources than its own, and give its own back
// afterwards; and a way to run a piece of a test in a forked child.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "platform/os/Resources.h"
#include "support/TestMain.h"

class WithResources : public ::testing::Test {
protected:
  void SetUp() override { gBoxes->Clear(); }
  void TearDown() override { ReplaceModuleResources(OwnSection()); }

  static const std::vector<std::uint8_t>& OwnSection() {
    static const std::vector<std::uint8_t> own = ReadResourceSection(u"/proc/self/exe");
    return own;
  }
  static void Install(const std::vector<ResourceItem>& items) { ReplaceModuleResources(BuildResourceSection(items)); }
  static void InstallRcdata(int id, std::vector<std::uint8_t> data) { Install({{10, {}, id, {}, std::move(data)}}); }
};

struct ChildResult {
  bool exited = false;  // false: ended by a signal
  int code = -1;
  std::string output;
};

// Runs body in a forked child whose standard output is captured; its result is the exit code.
inline ChildResult RunInChild(const std::function<int()>& body) {
  int ends[2];
  if (pipe(ends) != 0) return {};
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    close(ends[0]);
    dup2(ends[1], STDOUT_FILENO);
    close(ends[1]);
    const int code = body();
    std::fflush(nullptr);
    _exit(code);
  }
  close(ends[1]);
  ChildResult result;
  char buffer[4096];
  ssize_t n;
  while ((n = read(ends[0], buffer, sizeof buffer)) > 0) result.output.append(buffer, static_cast<std::size_t>(n));
  close(ends[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  result.exited = WIFEXITED(status);
  result.code = result.exited ? WEXITSTATUS(status) : WTERMSIG(status);
  return result;
}
