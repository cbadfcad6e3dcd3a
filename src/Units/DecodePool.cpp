#include "Units/DecodePool.h"

#include <algorithm>
#include <csignal>

#include <pthread.h>

DecodePool::DecodePool(unsigned workers) {
  // Signals sent to the process belong to the threads that wait for them, never to a worker.
  sigset_t all;
  sigset_t previous;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &previous);
  try {
    for (unsigned i = 0; i < std::max(workers, 1u); ++i) workers_.emplace_back([this] { Run(); });
  } catch (...) {
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    // The workers that started must not be left joinable.
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    queued_.notify_all();
    for (std::thread& worker : workers_) worker.join();
    throw;
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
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

bool DecodePool::pending(const StreamJob& job) const {
  return std::any_of(waiting_.begin(), waiting_.end(), [&job](const auto& other) { return other.get() == &job; }) ||
         std::find(running_.begin(), running_.end(), &job) != running_.end();
}

bool DecodePool::Done(const StreamJob& job) {
  std::lock_guard<std::mutex> lock(mutex_);
  return !pending(job);
}

void DecodePool::Wait(const StreamJob& job) {
  std::unique_lock<std::mutex> lock(mutex_);
  finished_.wait(lock, [this, &job] { return !pending(job); });
}

void DecodePool::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    queued_.wait(lock, [this] { return !waiting_.empty() || stopping_; });
    if (waiting_.empty()) return;
    const std::shared_ptr<StreamJob> job = std::move(waiting_.front());
    waiting_.pop_front();
    running_.push_back(job.get());
    lock.unlock();
    try {
      job->Run();
    } catch (...) {
      // The job stays unwritten: its stream goes the one-decoder way.
    }
    lock.lock();
    running_.erase(std::find(running_.begin(), running_.end(), job.get()));
    finished_.notify_all();
  }
}
