// The connection and the loop: no display, a server that goes away under a running program, and a
// loop that sleeps until there is something to do.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "X11TestSupport.h"
#include "platform/classes/MainThread.h"
#include "platform/classes/Timer.h"
#include "platform/rtl/Exceptions.h"
#include "platform/x11/X11Display.h"
#include "xsupport/ChildProgram.h"

// Xlib's macros last, after every header they could break.
#include <X11/Xlib.h>

namespace {

// The process's processor time so far, in milliseconds.
double CpuMs() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000.0 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000.0;
}

// DISPLAY set (or unset) for the scope.
class DisplayVariable {
public:
  explicit DisplayVariable(const char* value) {
    if (const char* old = std::getenv("DISPLAY")) saved_ = old, had_ = true;
    if (value)
      setenv("DISPLAY", value, 1);
    else
      unsetenv("DISPLAY");
  }
  ~DisplayVariable() {
    if (had_)
      setenv("DISPLAY", saved_.c_str(), 1);
    else
      unsetenv("DISPLAY");
  }

private:
  std::string saved_;
  bool had_ = false;
};

std::atomic<int> stopAfter{0};
bool countDown() { return stopAfter.fetch_sub(1) > 0; }

}  // namespace

TEST(X11Connection, WithoutADisplayOpenFailsWithOneLineNamingIt) {
  {
    DisplayVariable unset(nullptr);
    TX11WindowSystem system;
    std::string error;
    EXPECT_FALSE(system.Open(error));
    EXPECT_EQ(error, "cannot open display (unset)");
    EXPECT_EQ(system.Connection(), nullptr);
    EXPECT_THROW(system.CreatePeer(nullptr), Exception);
  }
  // A display number nobody serves (its socket is not there).
  struct stat st{};
  if (stat("/tmp/.X11-unix/X64999", &st) != 0) {
    DisplayVariable nowhere(":64999");
    TX11WindowSystem system;
    std::string error;
    EXPECT_FALSE(system.Open(error));
    EXPECT_EQ(error, "cannot open display :64999");
  }
}

TEST(X11Connection, ProtocolErrorsOfTheProgramsConnectionsDoNotEndIt) {
  X11Session x;
  // The windows' own connection: a request on a window that does not exist.
  XMapWindow(x.Own(), 0x7FFFFF);
  XSync(x.Own(), False);
  // Another connection of the program, given the same handling (Xlib's own would exit).
  Display* other = x.Server().Connect();
  ASSERT_NE(other, nullptr);
  X11AdoptConnection(other);
  XMapWindow(other, 0x7FFFFF);
  XSync(other, False);
  X11ReleaseConnection(other);
  XCloseDisplay(other);
  // Errors still reach a trap that asks for them.
  TX11ErrorTrap trap(x.Own());
  XUnmapWindow(x.Own(), 0x7FFFFF);
  EXPECT_EQ(trap.Check(), BadWindow);
}

TEST(X11Connection, AProgramWhoseServerDiesEndsWithExitCodeOneAndOneLine) {
  XTestServer server;
  ChildProgram probe(X11_PROBE, {}, server.Environment(), "");
  Display* d = server.Connect();
  ASSERT_NE(d, nullptr);
  const std::vector<Window> windows = WaitForWindows(d, "x11 probe", 1, 10000);
  ASSERT_EQ(windows.size(), 1u) << probe.Stderr();
  ASSERT_TRUE(WaitForMapped(d, windows[0], 5000));
  XCloseDisplay(d);
  ASSERT_TRUE(probe.Running());
  server.KillServer();
  EXPECT_EQ(probe.ExitCode(10000), 1);
  EXPECT_EQ(probe.TermSignal(), 0);
  EXPECT_EQ(probe.Stderr(), "lost the connection to the X server\n");
}

TEST(X11Connection, TheLoopSleepsUntilATimerOrAWakeAndServesQueuedCalls) {
  X11Session x;
  auto form = MakeForm(0, 0, 50, 50, clRed, "idle");
  form->Show();
  x.Pump(50);

  // Idle for a while with a window shown: the loop sleeps in poll, it does not spin.
  std::atomic<bool> stop{false};
  std::thread waker([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    stop = true;
    x.System().Wake();
  });
  static std::atomic<bool>* flag = nullptr;
  flag = &stop;
  const double cpu = CpuMs();
  const auto start = std::chrono::steady_clock::now();
  x.System().Run([] { return !flag->load(); });
  const auto wall = std::chrono::steady_clock::now() - start;
  waker.join();
  EXPECT_GE(wall, std::chrono::milliseconds(390));
  EXPECT_LT(CpuMs() - cpu, 100.0) << "the loop spun while idle";

  // A timer ends the wait at its time; a call queued from another thread runs on this one.
  TTimer timer(nullptr);
  timer.SetInterval(30);
  int fired = 0;
  std::thread::id ranOn;
  timer.OnTimer = [&](TObject*) {
    if (++fired == 3) {
      std::thread([&] { QueueOnMainThread(nullptr, [&] { ranOn = std::this_thread::get_id(); }); }).join();
    }
  };
  timer.SetEnabled(true);
  stopAfter = 1000000;
  static std::thread::id* ranPtr = nullptr;
  ranPtr = &ranOn;
  x.System().Run([] { return *ranPtr == std::thread::id() && countDown(); });
  EXPECT_EQ(ranOn, std::this_thread::get_id());
  EXPECT_GE(fired, 3);
  // Well below what a spinning loop would make of ~100 ms.
  EXPECT_LT(1000000 - stopAfter.load(), 200);
}
