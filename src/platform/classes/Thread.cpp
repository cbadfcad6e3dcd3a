#include "platform/classes/Thread.h"

#include "platform/classes/MainThread.h"

TThread::TThread(bool CreateSuspended) : createSuspended_(CreateSuspended) {}

TThread::~TThread() { releaseBeforeDestruction(); }

void TThread::operator delete(TThread* thread, std::destroying_delete_t) {
  thread->releaseBeforeDestruction();
  // The whole object's storage, which a thread class of more than one base may not start with.
  void* const storage = dynamic_cast<void*>(thread);
  thread->~TThread();
  ::operator delete(storage);
}

void* TThread::operator new(std::size_t size) { return ::operator new(size); }

void TThread::operator delete(void* storage) { ::operator delete(storage); }

void TThread::releaseBeforeDestruction() {
  if (started_.load()) {
    if (!Finished()) Terminate();
    try {
      WaitFor();
    } catch (...) {
      // A queued call that failed while we waited; freeing has nowhere to send it.
    }
  }
  RemoveQueuedEvents(this);
}

void TThread::AfterConstruction() {
  if (!createSuspended_) Start();
}

void TThread::Start() {
  std::lock_guard<std::mutex> g(joinLock_);
  if (started_.exchange(true)) return;
  try {
    thread_ = std::thread([this] { run(); });
  } catch (...) {
    // The system could not start it: there is no thread to wait for when the object is freed.
    started_.store(false);
    throw;
  }
  threadId_.store(thread_.get_id());
}

void TThread::run() {
  threadId_.store(std::this_thread::get_id());
  std::exception_ptr fatal;
  try {
    Execute();
  } catch (...) {
    fatal = std::current_exception();
  }
  {
    std::lock_guard<std::mutex> g(stateLock_);
    fatal_ = fatal;
    finished_.store(true);
  }
  finishedChanged_.notify_all();
  // A main thread waiting in WaitFor sleeps on the main-thread queue.
  WakeMainThread();
}

void TThread::WaitFor() {
  if (!started_.load()) return;
  std::exception_ptr callError;
  if (IsMainThread()) {
    while (!Finished()) {
      try {
        // The ending thread wakes this wait; the timeout is only a safety net.
        CheckSynchronize(100);
      } catch (...) {
        if (!callError) callError = std::current_exception();
      }
    }
  } else {
    std::unique_lock<std::mutex> g(stateLock_);
    finishedChanged_.wait(g, [this] { return finished_.load(); });
  }
  join();
  if (callError) std::rethrow_exception(callError);
}

void TThread::join() {
  std::lock_guard<std::mutex> g(joinLock_);
  if (thread_.joinable()) thread_.join();
}

std::exception_ptr TThread::FatalException() const {
  std::lock_guard<std::mutex> g(stateLock_);
  return fatal_;
}

void TThread::Synchronize(TThread* thread, std::function<void()> method) {
  SynchronizeOnMainThread(thread, std::move(method));
}

void TThread::Queue(TThread* thread, std::function<void()> method) {
  QueueOnMainThread(thread, std::move(method));
}
