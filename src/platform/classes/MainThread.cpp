#include "platform/classes/MainThread.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/classes/Timer.h"

namespace {

// Taken while static objects are built, which happens on the thread that starts the program.
std::atomic<std::thread::id> gMainThread{std::this_thread::get_id()};

// Where a synchronous caller waits for its call's outcome. Each caller has its own, so a finished
// call wakes exactly the thread that made it: with many callers, waking them all for every call
// costs more than the calls.
struct Waiter {
  std::mutex lock;
  std::condition_variable finished;
  bool done = false;
  std::exception_ptr error;

  // Main thread. Signalled under the lock: the caller cannot see done, return and free this waiter
  // before the signal is out.
  void Finish(std::exception_ptr e) {
    std::lock_guard<std::mutex> g(lock);
    // Moved, not copied: the caller's thread holds the only reference and frees the exception
    // itself, so its last reads of it never race with a release on this thread.
    error = std::move(e);
    done = true;
    finished.notify_one();
  }
  void Wait() {
    std::unique_lock<std::mutex> g(lock);
    finished.wait(g, [this] { return done; });
  }
};

struct Call {
  uint64_t seq;
  const void* owner;
  std::function<void()> run;
  Waiter* waiter;  // null for a queued call: nobody waits
};

struct CallQueue {
  std::mutex lock;
  std::deque<Call> calls;
  uint64_t nextSeq = 0;
  // Owners of the calls running on the main thread now, innermost last (a call may serve the queue again).
  std::vector<const void*> running;
  // Threads in RemoveQueuedEvents waiting for a running call to return, and where they wait: only
  // they need to hear of a returning call, and they are rare (an owner going away).
  int removersWaiting = 0;
  std::condition_variable runningReturned;
  int wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  // Set by the first wake after the main thread last cleared the descriptor: the ones after it
  // need not write again, which keeps a system call out of every call a busy worker makes.
  std::atomic<bool> wakePending{false};
};

// Never freed: worker threads may still queue while the program's static objects go away.
CallQueue& queue() {
  static CallQueue* q = new CallQueue;
  return *q;
}

// Drained before the flag is lowered: a wake that finds the flag down writes again, and one that
// still finds it up comes before the lowering, which takes its part over by reading the flag (so
// what the waker did before it is seen here): its call is in the queue the caller looks at next, and
// whatever else it woke the loop for is looked at in the same round.
void clearWake(CallQueue& q) {
  uint64_t count;
  while (read(q.wakeFd, &count, sizeof count) > 0) {
  }
  q.wakePending.exchange(false);
}

bool waitReadable(int fd, int timeoutMs) {
  pollfd p{fd, POLLIN, 0};
  int r;
  do r = poll(&p, 1, timeoutMs);
  while (r < 0 && errno == EINTR);
  return r > 0;
}

void enqueue(const void* owner, std::function<void()> run, Waiter* waiter) {
  CallQueue& q = queue();
  {
    std::lock_guard<std::mutex> g(q.lock);
    q.calls.push_back(Call{q.nextSeq++, owner, std::move(run), waiter});
  }
  WakeMainThread();
}

// Takes one call off the queue and marks its owner as running on the main thread until the call is
// done with, exception or not. The call's own state goes first, so nothing of it outlives the mark.
class RunningCall {
public:
  // The caller holds the queue's lock.
  explicit RunningCall(CallQueue& q) : q_(q), call_(std::move(q.calls.front())) {
    q_.calls.pop_front();
    q_.running.push_back(call_.owner);
  }
  ~RunningCall() {
    call_.run = nullptr;
    bool removerWaits;
    {
      std::lock_guard<std::mutex> g(q_.lock);
      q_.running.pop_back();
      removerWaits = q_.removersWaiting > 0;
    }
    if (removerWaits) q_.runningReturned.notify_all();
  }
  RunningCall(const RunningCall&) = delete;
  RunningCall& operator=(const RunningCall&) = delete;

  Call& call() { return call_; }

private:
  CallQueue& q_;
  Call call_;
};

}  // namespace

bool IsMainThread() { return std::this_thread::get_id() == gMainThread.load(); }

void SetMainThreadToCurrent() { gMainThread.store(std::this_thread::get_id()); }

void SynchronizeOnMainThread(const void* owner, std::function<void()> call) {
  if (IsMainThread()) {
    call();
    return;
  }
  Waiter waiter;
  enqueue(owner, std::move(call), &waiter);
  waiter.Wait();
  if (waiter.error) std::rethrow_exception(waiter.error);
}

void QueueOnMainThread(const void* owner, std::function<void()> call) {
  if (IsMainThread()) {
    call();
    return;
  }
  enqueue(owner, std::move(call), nullptr);
}

void RemoveQueuedEvents(const void* owner) {
  if (!owner) return;
  CallQueue& q = queue();
  std::unique_lock<std::mutex> g(q.lock);
  // Synchronous calls stay: their callers are blocked until the calls ran.
  std::erase_if(q.calls, [owner](const Call& c) { return c.owner == owner && !c.waiter; });
  // The main thread may be inside one of the owner's calls right now; the owner must outlive it. On the
  // main thread itself that call is further up this very stack, so there is nothing to wait for.
  if (IsMainThread()) return;
  ++q.removersWaiting;
  q.runningReturned.wait(g, [&] { return std::find(q.running.begin(), q.running.end(), owner) == q.running.end(); });
  --q.removersWaiting;
}

bool CheckSynchronize(int timeoutMs) {
  if (!IsMainThread()) return false;
  CallQueue& q = queue();
  bool idle;
  {
    std::lock_guard<std::mutex> g(q.lock);
    idle = q.calls.empty();
  }
  if (idle && timeoutMs != 0) waitReadable(q.wakeFd, timeoutMs);
  // Cleared before looking at the queue, so a call queued from now on wakes the next wait again.
  clearWake(q);

  uint64_t last;
  {
    std::lock_guard<std::mutex> g(q.lock);
    if (q.calls.empty()) return false;
    last = q.nextSeq - 1;
  }
  // Only what is pending now: calls queued meanwhile wait for the next round, so a busy worker cannot
  // keep the loop from its windows and timers.
  for (;;) {
    std::unique_lock<std::mutex> g(q.lock);
    if (q.calls.empty() || q.calls.front().seq > last) break;
    RunningCall running(q);
    g.unlock();
    Call& call = running.call();
    if (call.waiter) {
      std::exception_ptr error;
      try {
        call.run();
      } catch (...) {
        error = std::current_exception();
      }
      // The waiter lives on the caller's stack: nothing touches it after this.
      call.waiter->Finish(std::move(error));
    } else {
      try {
        call.run();
      } catch (...) {
        // The calls left behind must still wake the loop that handles this exception.
        WakeMainThread();
        throw;
      }
    }
  }
  return true;
}

int MainThreadWakeFd() { return queue().wakeFd; }

void WakeMainThread() {
  CallQueue& q = queue();
  if (q.wakePending.exchange(true)) return;
  uint64_t one = 1;
  ssize_t written = write(q.wakeFd, &one, sizeof one);
  (void)written;  // only fails when the counter is already far from zero: the loop wakes anyway
}

void WaitForMainThreadWork(int maxMs) {
  CallQueue& q = queue();
  {
    std::lock_guard<std::mutex> g(q.lock);
    if (!q.calls.empty()) return;
  }
  int timeoutMs = maxMs;
  int64_t due = Timers::NextDue();
  if (due >= 0) {
    int64_t untilDue = std::max<int64_t>(0, (due - Timers::Now() + 999999) / 1000000);
    if (timeoutMs < 0 || untilDue < timeoutMs) timeoutMs = static_cast<int>(untilDue);
  }
  waitReadable(q.wakeFd, timeoutMs);
}

void ProcessMessages() {
  CheckSynchronize(0);
  Timers::FireDue(Timers::Now());
}
