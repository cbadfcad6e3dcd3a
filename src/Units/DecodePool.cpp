/*
 * Runs jobs on a fixed set of threads fed from one queue. Submit appends a job and wakes a worker,
 * Run takes it from the front and executes it unlocked, then sets ran_ and wakes the waiters. One
 * mutex guards the queue, stopping_ and each job's ran_.
 */
#include "Units/DecodePool.h"

#include <algorithm>

#include "Units/SignalFreeThread.h"

DecodePool::DecodePool(unsigned workers) {
  try {
    for (unsigned i = 0; i < std::max(workers, 1u); ++i) workers_.push_back(StartSignalFreeThread([this] { Run(); }));
  } catch (...) {
    // The workers that started must not be left joinable.
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    queued_.notify_all();
    for (std::thread& worker : workers_) worker.join();
    throw;
  }
}

DecodePool::~DecodePool() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  queued_.notify_all();
  for (std::thread& worker : workers_) worker.join();
}

void DecodePool::Submit(std::shared_ptr<StreamJob> job) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    waiting_.push_back(std::move(job));
  }
  queued_.notify_one();
}

bool DecodePool::Done(const StreamJob& job) {
  std::lock_guard<std::mutex> lock(mutex_);
  return job.ran_;
}

void DecodePool::Wait(const StreamJob& job) {
  std::unique_lock<std::mutex> lock(mutex_);
  finished_.wait(lock, [&job] { return job.ran_; });
}

void DecodePool::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    queued_.wait(lock, [this] { return !waiting_.empty() || stopping_; });
    // stopping_ alone does not end a worker: the queue must be empty too, so jobs already
    // submitted still run.
    if (waiting_.empty()) return;
    const std::shared_ptr<StreamJob> job = std::move(waiting_.front());
    waiting_.pop_front();
    lock.unlock();
    try {
      job->Run();
    } catch (...) {
      // The job stays unwritten: its stream goes the one-decoder way.
    }
    lock.lock();
    // Set after a throwing job as well, otherwise Wait would never return for it.
    job->ran_ = true;
    finished_.notify_all();
  }
}
