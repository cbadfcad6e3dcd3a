/*
 * Exercises the queue that hands calls from other threads to the main thread. Helper threads queue
 * or synchronize calls, and the test body, acting as the main thread, runs them through
 * CheckSynchronize, ServeUntil or ProcessMessages. The queue and its wake descriptor belong to the
 * whole process, so the fixture empties them before each test. A helper that only queues can be
 * joined before serving, but one that synchronizes must be served first, or the join would never
 * end.
 */
#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "classes/Waiting.h"
#include "platform/classes/MainThread.h"
#include "platform/classes/Timer.h"

namespace {

// The zero timeout makes this a plain look: it neither blocks nor reads from the descriptor, so a
// pending wake is still pending afterwards.
bool wakeFdReadable() {
  pollfd p{MainThreadWakeFd(), POLLIN, 0};
  return poll(&p, 1, 0) == 1;
}

class MainThreadTest : public ::testing::Test {
protected:
  void SetUp() override { while (CheckSynchronize(0)) {} }
  int owner = 0;  // any object's address serves as a tag
};

TEST_F(MainThreadTest, TheTestRunnerIsTheMainThread) {
  EXPECT_TRUE(IsMainThread());
  bool other = true;
  std::thread([&] { other = IsMainThread(); }).join();
  EXPECT_FALSE(other);
}

TEST_F(MainThreadTest, MainThreadCanBeMoved) {
  bool there = false, hereMeanwhile = true;
  // The role passes to a thread that then ends, so until the test takes it back below, no running
  // thread counts as the main one.
  std::thread([&] {
    SetMainThreadToCurrent();
    there = IsMainThread();
  }).join();
  hereMeanwhile = IsMainThread();
  SetMainThreadToCurrent();
  EXPECT_TRUE(there);
  EXPECT_FALSE(hereMeanwhile);
  EXPECT_TRUE(IsMainThread());
}

TEST_F(MainThreadTest, CallsFromTheMainThreadRunAtOnce) {
  std::string ran;
  SynchronizeOnMainThread(&owner, [&] { ran += "s"; });
  QueueOnMainThread(&owner, [&] { ran += "q"; });
  EXPECT_EQ(ran, "sq");
  EXPECT_FALSE(CheckSynchronize(0));
}

TEST_F(MainThreadTest, QueuedCallsWaitForTheMainThreadAndWakeIt) {
  std::string ran;
  std::thread([&] {
    QueueOnMainThread(&owner, [&] { ran += "1"; });
    QueueOnMainThread(nullptr, [&] { ran += "2"; });
  }).join();
  EXPECT_EQ(ran, "");
  EXPECT_TRUE(wakeFdReadable());
  EXPECT_TRUE(CheckSynchronize(0));
  EXPECT_EQ(ran, "12");
  EXPECT_FALSE(wakeFdReadable());
  EXPECT_FALSE(CheckSynchronize(0));
}

TEST_F(MainThreadTest, CheckSynchronizeWaitsForWork) {
  std::atomic<bool> ran{false};
  // The worker may queue before or after the main thread starts to wait; the result must be the
  // same either way.
  std::thread worker([&] { QueueOnMainThread(&owner, [&] { ran = true; }); });
  // Nothing else wakes the main thread here, so only the call can end this wait.
  EXPECT_TRUE(CheckSynchronize(30000));
  worker.join();
  EXPECT_TRUE(ran);
}

TEST_F(MainThreadTest, WakeMainThreadWakesTheLoop) {
  WakeMainThread();
  EXPECT_TRUE(wakeFdReadable());
  WaitForMainThreadWork(-1);  // returns at once
  // No call was queued, so the result is false, yet the round still uses up the wake, as the next
  // line checks.
  EXPECT_FALSE(CheckSynchronize(0));
  EXPECT_FALSE(wakeFdReadable());
}

TEST_F(MainThreadTest, SynchronizeBlocksTheCallerAndCarriesItsException) {
  std::atomic<bool> returned{false};
  std::string message;
  std::thread worker([&] {
    try {
      SynchronizeOnMainThread(&owner, [] { throw std::runtime_error("disk full"); });
    } catch (const std::runtime_error& e) {
      message = e.what();
    }
    returned = true;
  });
  // Serving has to come before the join: the worker is blocked until the main thread has run its
  // call.
  ASSERT_TRUE(ServeUntil([&] { return returned.load(); }));
  worker.join();
  EXPECT_EQ(message, "disk full");
}

// Each caller waits for its own call only: none may return before its call ran, nor take another
// caller's outcome, however many wait at once.
TEST_F(MainThreadTest, ManyCallersEachGetTheirOwnOutcome) {
  constexpr int callers = 16, calls = 300;
  std::atomic<int> finished{0};
  std::vector<std::string> faults(callers);
  std::vector<std::thread> workers;
  for (int t = 0; t < callers; ++t) {
    workers.emplace_back([&, t] {
      for (int n = 0; n < calls; ++n) {
        int ranFor = -1;
        const std::string tag = std::to_string(t) + "/" + std::to_string(n);
        try {
          // Capturing the loop's locals by reference relies on the caller staying blocked until
          // the call has run. With 300 calls, n % 7 == 3 holds for 3, 10, ... 297, so 43 calls per
          // caller throw.
          SynchronizeOnMainThread(&faults[t], [&ranFor, &tag, t, n] {
            ranFor = t;
            if (n % 7 == 3) throw std::runtime_error(tag);
          });
          if (n % 7 == 3) faults[t] += "no exception at " + tag + "; ";
        } catch (const std::runtime_error& e) {
          if (e.what() != tag) faults[t] += "got " + std::string(e.what()) + " at " + tag + "; ";
        }
        if (ranFor != t) faults[t] += "returned before its call ran at " + tag + "; ";
      }
      ++finished;
      // Without this wake the main thread could sit out the rest of its 10 ms wait before it looks
      // at the count again.
      WakeMainThread();
    });
  }
  ASSERT_TRUE(ServeUntil([&] { return finished.load() == callers; }));
  for (std::thread& w : workers) w.join();
  for (int t = 0; t < callers; ++t) EXPECT_EQ(faults[t], "") << "caller " << t;
}

TEST_F(MainThreadTest, RemovedOwnerLosesOnlyItsQueuedCalls) {
  int other = 0;
  std::string ran;
  std::thread([&] {
    QueueOnMainThread(&owner, [&] { ran += "a"; });
    QueueOnMainThread(&other, [&] { ran += "b"; });
    QueueOnMainThread(&owner, [&] { ran += "c"; });
    QueueOnMainThread(nullptr, [&] { ran += "d"; });
  }).join();
  RemoveQueuedEvents(&owner);
  RemoveQueuedEvents(nullptr);  // untagged calls belong to nobody and stay
  EXPECT_TRUE(CheckSynchronize(0));
  EXPECT_EQ(ran, "bd");
}

TEST_F(MainThreadTest, RemovingWaitsForTheOwnersRunningCall) {
  std::atomic<bool> inCall{false}, removing{false}, callDone{false}, doneWhenRemoved{false};
  std::thread([&] {
    QueueOnMainThread(&owner, [&] {
      inCall = true;
      // The call holds the main thread until the remover is about to remove, so the removal meets
      // a call in progress.
      WaitUntil([&] { return removing.load(); });
      std::this_thread::sleep_for(std::chrono::milliseconds(20));  // gives a remover that does not wait its chance
      callDone = true;
    });
  }).join();
  std::thread remover([&] {
    WaitUntil([&] { return inCall.load(); });
    // Set before the removal, which blocks until the call ends; set after it, the call would wait
    // for the flag until its deadline.
    removing = true;
    RemoveQueuedEvents(&owner);
    doneWhenRemoved = callDone.load();
  });
  EXPECT_TRUE(CheckSynchronize(0));
  remover.join();
  EXPECT_TRUE(doneWhenRemoved);
}

TEST_F(MainThreadTest, FailingQueuedCallLeavesTheRestForTheNextRound) {
  std::string ran;
  std::thread([&] {
    QueueOnMainThread(&owner, [&] { ran += "1"; });
    QueueOnMainThread(&owner, [] { throw std::runtime_error("handler failed"); });
    QueueOnMainThread(&owner, [&] { ran += "3"; });
  }).join();
  // Nobody waits for a queued call, so its exception comes out of the round itself. The failed
  // call is used up, while "3" stays queued with the wake still pending.
  EXPECT_THROW(CheckSynchronize(0), std::runtime_error);
  EXPECT_EQ(ran, "1");
  EXPECT_TRUE(wakeFdReadable());
  EXPECT_TRUE(CheckSynchronize(0));
  EXPECT_EQ(ran, "13");
}

TEST_F(MainThreadTest, CallsQueuedWhileServingWaitForTheNextRound) {
  std::string ran;
  std::thread([&] {
    QueueOnMainThread(&owner, [&] {
      ran += "1";
      // Queued from the main thread, the inner call would run at once, so a helper thread has to
      // queue it.
      std::thread([&] { QueueOnMainThread(&owner, [&] { ran += "2"; }); }).join();
    });
  }).join();
  EXPECT_TRUE(CheckSynchronize(0));
  EXPECT_EQ(ran, "1");
  EXPECT_TRUE(CheckSynchronize(0));
  EXPECT_EQ(ran, "12");
}

TEST_F(MainThreadTest, ProcessMessagesRunsCallsAndDueTimers) {
  TTimer timer(nullptr);
  timer.SetInterval(1);
  int ticks = 0;
  timer.OnTimer = [&](TObject*) { ++ticks; };
  bool ran = false;
  std::thread([&] { QueueOnMainThread(&owner, [&] { ran = true; }); }).join();
  // Sleeps only until the timer is due.
  WaitForMainThreadWork(-1);
  ProcessMessages();
  EXPECT_TRUE(ran);
  // The queue is empty now, so only the timer can end this unlimited wait. It may already have
  // fired in the first round, hence at least one tick rather than exactly one.
  WaitForMainThreadWork(-1);
  EXPECT_LE(Timers::NextDue(), Timers::Now());
  ProcessMessages();
  EXPECT_GE(ticks, 1);
}

}  // namespace
