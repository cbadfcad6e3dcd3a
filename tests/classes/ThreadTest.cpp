#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "classes/Waiting.h"
#include "platform/classes/MainThread.h"
#include "platform/classes/Mutex.h"
#include "platform/classes/Thread.h"
#include "platform/rtl/Exceptions.h"

namespace {

// A thread whose work is given as a function; it waits in its own destructor because Execute uses
// its member.
class BodyThread : public TThread {
public:
  explicit BodyThread(std::function<void(BodyThread&)> body, bool createSuspended = true)
      : TThread(createSuspended), body_(std::move(body)) {
    AfterConstruction();
  }
  ~BodyThread() override {
    Terminate();
    WaitFor();
  }

protected:
  void Execute() override { body_(*this); }

private:
  std::function<void(BodyThread&)> body_;
};

std::unique_ptr<BodyThread> started(std::function<void(BodyThread&)> body) {
  auto t = std::make_unique<BodyThread>(std::move(body));
  t->Start();
  return t;
}

void drainQueue() { while (CheckSynchronize(0)) {} }

TEST(ThreadTest, WaitForOnMainThreadServesSynchronizeInOrder) {
  drainQueue();
  std::vector<std::string> ran;  // touched on the main thread only
  std::atomic<bool> allOnMain{true};
  auto step = [&](const char* name) {
    return [&, name] {
      if (!IsMainThread()) allOnMain = false;
      ran.push_back(name);
    };
  };
  auto t = started([&](BodyThread& self) {
    self.Queue(step("q1"));
    self.Synchronize(step("s1"));
    self.Queue(step("q2"));
    self.Queue(step("q3"));
    self.Synchronize(step("s2"));
  });
  t->WaitFor();
  EXPECT_TRUE(t->Finished());
  EXPECT_TRUE(allOnMain);
  EXPECT_EQ(ran, (std::vector<std::string>{"q1", "s1", "q2", "q3", "s2"}));
}

TEST(ThreadTest, SynchronizeRethrowsInTheWorker) {
  String caught;
  bool wasConvertError = false;
  auto t = started([&](BodyThread& self) {
    try {
      self.Synchronize([] { throw EConvertError(u"not a number"); });
    } catch (const EConvertError& e) {
      wasConvertError = true;
      caught = e.Message();
    }
  });
  t->WaitFor();
  EXPECT_TRUE(wasConvertError);
  EXPECT_EQ(caught, u"not a number");
  EXPECT_FALSE(t->FatalException());
}

TEST(ThreadTest, QueuedCallsOfAFreedThreadNeverRun) {
  drainQueue();
  std::atomic<int> ran{0};
  auto queueFive = [&](BodyThread& self) {
    for (int i = 0; i < 5; ++i) self.Queue([&] { ++ran; });
  };
  auto freed = started(queueFive);
  auto kept = started(queueFive);
  ASSERT_TRUE(WaitUntil([&] { return freed->Finished() && kept->Finished(); }));
  freed.reset();
  drainQueue();
  EXPECT_EQ(ran, 5);  // the kept thread's calls only
}

TEST(ThreadTest, QueuedCallReadsTheValueWhenItRuns) {
  drainQueue();
  std::atomic<int64_t> current{0};
  int64_t seen = -1;
  auto t = started([&](BodyThread& self) {
    current = 1;
    self.Queue([&] { seen = current; });
    current = 2;
  });
  ASSERT_TRUE(WaitUntil([&] { return t->Finished(); }));
  drainQueue();
  EXPECT_EQ(seen, 2);
}

// The check phase's shape: workers take indexes under one mutex and report progress without waiting.
TEST(ThreadTest, WorkersShareACounterUnderOneMutex) {
  drainQueue();
  constexpr int kWorkers = 16, kSteps = 500;
  TMutex mutex;
  int counter = 0;     // guarded by mutex
  int progress = 0;    // main thread only
  std::vector<std::unique_ptr<BodyThread>> workers;
  for (int w = 0; w < kWorkers; ++w)
    workers.push_back(started([&](BodyThread& self) {
      for (int i = 0; i < kSteps; ++i) {
        mutex.Acquire();
        mutex.Acquire();  // the owner may take it again
        ++counter;
        self.Queue([&] { ++progress; });
        mutex.Release();
        mutex.Release();
      }
    }));
  for (auto it = workers.rbegin(); it != workers.rend(); ++it) (*it)->WaitFor();
  drainQueue();
  EXPECT_EQ(counter, kWorkers * kSteps);
  EXPECT_EQ(progress, kWorkers * kSteps);
}

// The same, joined by a worker while the main thread serves the queue: a queued call may be running on
// the main thread while its thread object is freed elsewhere, and must finish first.
TEST(ThreadTest, WorkersJoinedByAWorker) {
  drainQueue();
  constexpr int kWorkers = 16, kSteps = 500;
  TMutex mutex;
  int next = 0;  // guarded by mutex
  std::vector<std::atomic<bool>> alive(kWorkers);
  auto driver = started([&](BodyThread&) {
    std::vector<std::unique_ptr<BodyThread>> workers;
    for (int w = 0; w < kWorkers; ++w) {
      alive[w] = true;
      workers.push_back(started([&, w](BodyThread& self) {
        for (;;) {
          mutex.Acquire();
          int taken = next < kWorkers * kSteps ? next++ : -1;
          self.Queue([&, w] {
            EXPECT_TRUE(alive[w]);
            std::this_thread::yield();
            EXPECT_TRUE(alive[w]);
          });
          mutex.Release();
          if (taken < 0) return;
        }
      }));
    }
    while (!workers.empty()) {
      workers.back()->WaitFor();
      workers.pop_back();
      alive[workers.size()] = false;
    }
  });
  driver->WaitFor();
  drainQueue();
  EXPECT_EQ(next, kWorkers * kSteps);
}

// A thread class with no wait of its own, whose queued call reads its own member.
class Reporter : public TThread {
public:
  explicit Reporter(std::atomic<int>& destroyed) : TThread(true), destroyed_(destroyed) {}
  ~Reporter() override {
    alive = false;
    ++destroyed_;
  }
  std::atomic<bool> alive{true};

protected:
  void Execute() override {}

private:
  std::atomic<int>& destroyed_;
};

// Freed on another thread while one of its queued calls runs on the main thread: the call ends before
// any destructor of the object runs, the derived class's first of all.
TEST(ThreadTest, FreeingWaitsForARunningQueuedCallBeforeAnyDestructor) {
  drainQueue();
  std::atomic<int> destroyed{0};
  std::atomic<bool> callRunning{false};
  std::atomic<bool> freeing{false};
  bool aliveAtEnd = false;
  auto* reporter = new Reporter(destroyed);
  std::thread other([&] {
    reporter->Queue([&, reporter] {
      callRunning = true;
      // Long enough for the other thread to be inside delete by now.
      ASSERT_TRUE(WaitUntil([&] { return freeing.load(); }));
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      aliveAtEnd = reporter->alive;
    });
    ASSERT_TRUE(WaitUntil([&] { return callRunning.load(); }));
    freeing = true;
    delete reporter;
  });
  ASSERT_TRUE(ServeUntil([&] { return callRunning.load(); }));
  other.join();
  EXPECT_TRUE(aliveAtEnd);
  EXPECT_EQ(destroyed, 1);
}

// A thread the system cannot start leaves Start with the system's error, and the object is freed
// without waiting for a thread that never ran. Run in a child: its threads cannot start at all.
[[noreturn]] void startThatFails() {
  alarm(10);  // a wait for the thread that never ran would end here, by the signal
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, size_t{1} << 46);  // more address space than there is
  pthread_setattr_default_np(&attributes);
  std::atomic<bool> ran{false};
  auto t = std::make_unique<BodyThread>([&](BodyThread&) { ran = true; });
  bool refused = false;
  try {
    t->Start();
  } catch (const std::system_error&) {
    refused = true;
  }
  t.reset();
  _exit(refused && !ran ? 0 : 1);
}

TEST(ThreadTest, StartThatTheSystemRefusesLeavesAnObjectThatIsFreed) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(startThatFails(), ::testing::ExitedWithCode(0), "");
}

TEST(ThreadTest, SuspendedThreadFreedUnstarted) {
  bool ran = false;
  {
    BodyThread t([&](BodyThread&) { ran = true; });
    EXPECT_FALSE(t.Finished());
    EXPECT_EQ(t.ThreadID(), std::thread::id());
    t.WaitFor();  // returns at once: nothing to wait for
  }
  EXPECT_FALSE(ran);
}

TEST(ThreadTest, NotSuspendedStartsOnceBuilt) {
  std::atomic<int> runs{0};
  BodyThread t([&](BodyThread&) { ++runs; }, false);
  t.Start();  // already running: does nothing
  t.WaitFor();
  EXPECT_EQ(runs, 1);
}

TEST(ThreadTest, ThreadIdIsTheWorkersId) {
  std::thread::id inside;
  auto t = started([&](BodyThread&) { inside = std::this_thread::get_id(); });
  t->WaitFor();
  EXPECT_EQ(t->ThreadID(), inside);
  EXPECT_NE(inside, std::this_thread::get_id());
}

TEST(ThreadTest, ExceptionEscapingExecuteIsKept) {
  auto launcherError = started([](BodyThread&) { throw EFCreateError(u"data.dat"); });
  auto otherError = started([](BodyThread&) { throw 42; });
  launcherError->WaitFor();
  otherError->WaitFor();
  ASSERT_TRUE(launcherError->FatalException());
  try {
    std::rethrow_exception(launcherError->FatalException());
  } catch (const EFCreateError& e) {
    EXPECT_EQ(e.Message(), u"data.dat");
  } catch (...) {
    ADD_FAILURE() << "wrong exception kept";
  }
  ASSERT_TRUE(otherError->FatalException());
  EXPECT_THROW(std::rethrow_exception(otherError->FatalException()), int);
}

// Uses nothing but the base class, so the base destructor's own wait is what is tested.
std::atomic<bool> gSpinning{false};
std::atomic<bool> gSpinnerEnded{false};
std::atomic<int> gSpinnerCalls{0};

class Spinner : public TThread {
public:
  explicit Spinner(bool synchronizing) : TThread(true), synchronizing_(synchronizing) {}

protected:
  void Execute() override {
    const bool synchronizing = synchronizing_;  // read before the derived part can be gone
    gSpinning = true;
    while (!Terminated()) {
      if (synchronizing)
        Synchronize([] { ++gSpinnerCalls; });
      else
        std::this_thread::yield();
    }
    gSpinnerEnded = true;
  }

private:
  const bool synchronizing_;
};

TEST(ThreadTest, FreeingARunningThreadTerminatesAndWaits) {
  for (bool synchronizing : {false, true}) {
    SCOPED_TRACE(synchronizing ? "blocked in Synchronize" : "busy");
    gSpinning = false;
    gSpinnerEnded = false;
    auto t = std::make_unique<Spinner>(synchronizing);
    t->Start();
    ASSERT_TRUE(ServeUntil([] { return gSpinning.load(); }));
    t.reset();
    EXPECT_TRUE(gSpinnerEnded);
  }
}

TEST(ThreadTest, TerminateIsSeenByTheThread) {
  std::atomic<bool> sawIt{false};
  auto t = started([&](BodyThread& self) {
    while (!self.Terminated()) std::this_thread::yield();
    sawIt = true;
  });
  EXPECT_FALSE(t->Terminated());
  t->Terminate();
  EXPECT_TRUE(t->Terminated());
  t->WaitFor();
  EXPECT_TRUE(sawIt);
}

}  // namespace
