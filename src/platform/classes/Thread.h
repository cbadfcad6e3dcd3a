#pragma once
// A worker thread in the manner of the class library: derive, override Execute, start it, and reach the
// windows only through Synchronize (waits) or Queue (does not).
//
// Freeing a thread object with delete (thread objects live on the heap, as every object of the class
// library does) first asks a running thread to terminate, waits for it and drops the calls it queued
// to the main thread, and only then runs the destructors: no part of the object is gone while its
// Execute or one of its queued calls still runs. A thread object that is not on the heap (a local or a
// member) does that in this base destructor, after the members of a derived class are already gone,
// so such a class whose Execute or queued calls use its own members must wait in its own destructor:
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
#include <new>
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
  // delete of any thread object: terminates and waits, drops the queued calls, then destroys and frees.
  void operator delete(TThread* thread, std::destroying_delete_t);
  // The pair the delete above frees from, and what frees a thread object whose construction failed
  // (nothing of it has run then, so there is nothing to wait for).
  static void* operator new(std::size_t size);
  static void operator delete(void* storage);

  // Runs Execute on a new thread; once only, later calls do nothing. When the system cannot start a
  // thread, std::system_error leaves here and the object stays as if never started.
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
  // What freeing does before anything is destroyed: the wait for a running thread, then the drop of
  // its queued calls (a call running on the main thread right now is waited for).
  void releaseBeforeDestruction();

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
