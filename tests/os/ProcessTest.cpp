// The running process: its end, its executable, its processors, its clock.

#include <gtest/gtest.h>
#include <sched.h>
#include <time.h>

#include <cstdio>
#include <filesystem>
#include <iostream>

#include "ChildProcess.h"
#include "platform/os/Clock.h"
#include "platform/os/Process.h"

namespace {

TEST(ExitProcess, EndsWithTheCodeAndKeepsPrintedLines) {
  // The result type is spelled out because the body has no return statement, and the lambda would
  // otherwise yield void.
  const ChildResult child = RunInChild([]() -> int {
    // A pipe makes standard output fully buffered: these lines are still in the buffer.
    std::printf("pass ended\n");
    std::cout << "stream line" << '\n';
    ExitProcess(7);
  });
  ASSERT_TRUE(child.exited);
  EXPECT_EQ(child.code, 7);
  EXPECT_EQ(child.output, "pass ended\nstream line\n");
}

TEST(ExitProcess, DoesNotRunExitHandlers) {
  const ChildResult child = RunInChild([]() -> int {
    // A normal exit would run this handler and its line would reach the captured output, so the
    // empty output below shows that it was skipped.
    std::atexit([] { std::printf("handler ran\n"); });
    ExitProcess(0);
  });
  ASSERT_TRUE(child.exited);
  EXPECT_EQ(child.code, 0);
  EXPECT_EQ(child.output, "");
}

TEST(Process, ExeNameIsThisTestProgram) {
  const String exe = ApplicationExeName();
  ASSERT_FALSE(exe.empty());
  EXPECT_EQ(exe.front(), u'/');
  EXPECT_EQ(std::filesystem::path(StringToUtf8(exe)).filename(), "os_tests");
  // Compares the files themselves and not their spelling, as /proc/self/exe is a symbolic link.
  EXPECT_TRUE(std::filesystem::equivalent(StringToUtf8(exe), "/proc/self/exe"));
}

TEST(Process, IdIsThisProcess) {
  // Asked again inside the child, where an id remembered from the parent would no longer equal
  // getpid() and would give exit code 1.
  const ChildResult child = RunInChild([] { return GetCurrentProcessId() == static_cast<uint32_t>(getpid()) ? 0 : 1; });
  EXPECT_EQ(GetCurrentProcessId(), static_cast<uint32_t>(getpid()));
  EXPECT_EQ(child.code, 0);
}

TEST(Process, CPUCountFollowsTheAffinity) {
  EXPECT_GE(CPUCount(), 1);
  // The affinity is narrowed in a child so that the test program keeps its own processors.
  const ChildResult child = RunInChild([]() -> int {
    cpu_set_t one;
    CPU_ZERO(&one);
    // The processor in use now is one this process may run on; a fixed number might not be.
    CPU_SET(sched_getcpu(), &one);
    // 100 keeps a refused call apart from the expected count of 1.
    if (sched_setaffinity(0, sizeof one, &one) != 0) return 100;
    return CPUCount();
  });
  ASSERT_TRUE(child.exited);
  EXPECT_EQ(child.code, 1);
}

TEST(Clock, CounterIsTheMonotonicClockInNanoseconds) {
  std::int64_t frequency = 0;
  EXPECT_TRUE(QueryPerformanceFrequency(&frequency));
  EXPECT_EQ(frequency, 1000000000);

  // Two direct readings enclose the counter's, so it must lie between them whatever the delay. A
  // reading of 5 s and 20 ns becomes 5000000020.
  timespec before{}, after{};
  std::int64_t count = 0;
  clock_gettime(CLOCK_MONOTONIC, &before);
  EXPECT_TRUE(QueryPerformanceCounter(&count));
  clock_gettime(CLOCK_MONOTONIC, &after);
  EXPECT_GE(count, before.tv_sec * 1000000000LL + before.tv_nsec);
  EXPECT_LE(count, after.tv_sec * 1000000000LL + after.tv_nsec);
}

}  // namespace
