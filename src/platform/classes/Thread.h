#pragma once
// A worker thread in the manner of the class library: derive, override Execute, start it, and reach the
// windows only through Synchronize (waits) or Queue (does not).
//
// Freeing a thread object that still runs asks it to terminate and waits for it. That wait happens in
// this base destructor, after the members of a derived class are already gone, so a derived class whose
// Execute uses its own members must wait in its own destructor first:
//
//   TMyThread::~TMyThread() { Terminate(); WaitFor(); }
//
// A thread created with CreateSuspended false should start once it is fully built, which the base
// constructor cannot do in C++: such a class ends its own constructor with AfterConstruction().

#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/rtl/Object.h"

class TThread : public TObject {
public:
  explicit TThread(bool CreateSuspended);
  // Terminates and waits for a thread that was started and has not finished, then drops the calls it
  // queued, so none of them runs after it is gone. A thread never started is freed without waiting.
  ~TThread() override;
  TThread(const TThread&) = delete;
  TThread& operator=(const TThread&) = delete;

  // Runs Execute on a new thread; once only, later calls do nothing.
  void Start();
  // Asks Execute to end; it is up to Execute to look at Terminated().
  void Terminate() { terminated_.store(true); }
  bool Terminated() const { return terminated_.load(); }
  // Returns when Execute has returned (at once for a thread never started). On the main thread it keeps
  // running the calls that threads hand to the main thread meanwhile, so a worker blocked in Synchronize
  // cannot deadlock it; an exception of such a call is rethrown here once the thread has ended.
  void WaitFor();
  bool Finished() const { return finished_.load(); }
  // The exception that escaped Execute, or null. Readable once Finished().
  std::exception_ptr FatalException() const;
  // The id of the running thread; the id of no thread before Start.
  std::thread::id ThreadID() const { return threadId_.load(); }

  // Runs method on the main thread while the calling thread waits; rethrows what method threw.
  void Synchronize(std::function<void()> method) { Synchronize(this, std::move(method)); }
  // Hands method to the main thread without waiting; dropped if this thread object goes first.
  void Queue(std::function<void()> method) { Queue(this, std::move(method)); }
  // The forms that name the thread on whose behalf the call runs; null for none (then nothing drops it).
  static void Synchronize(TThread* thread, std::function<void()> method);
  static void Queue(TThread* thread, std::function<void()> method);

protected:
  // The thread's work; runs once, on the new thread.
  virtual void Execute() = 0;
  // Starts a thread that was not created suspended; the last statement of the derived constructor.
  void AfterConstruction();

private:
  void run();
  void join();

  const bool createSuspended_;
  std::atomic<bool> started_{false};
  std::atomic<bool> terminated_{false};
  std::atomic<bool> finished_{false};
  std::atomic<std::thread::id> threadId_{};

  mutable std::mutex stateLock_;  // guards fatal_ and the wait for finished_
  std::condition_variable finishedChanged_;
  std::exception_ptr fatal_;

  std::mutex joinLock_;  // one joiner at a time
  std::thread thread_;
};
