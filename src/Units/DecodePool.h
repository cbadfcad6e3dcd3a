#pragma once
// Workers that decode the streams of a batch reply side by side, one stream each at a time, in the
// order they were handed over. Made once and kept, like the writer's other threads: the process may
// end while a pass still stands in a transfer.
//
// One thread hands jobs over and waits for them; it may read a job's results once Done says so.

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "Units/StreamJob.h"

class DecodePool {
public:
  // Starts that many worker threads (at least one).
  explicit DecodePool(unsigned workers);
  // Lets the jobs handed over finish, then ends the workers.
  ~DecodePool();
  DecodePool(const DecodePool&) = delete;
  DecodePool& operator=(const DecodePool&) = delete;

  // Queues the job for the next free worker.
  void Submit(std::shared_ptr<StreamJob> job);
  // Whether the job has run (a cancelled one returns as soon as it starts).
  bool Done(const StreamJob& job);
  // Waits until the job has run.
  void Wait(const StreamJob& job);

private:
  void Run();

  std::mutex mutex_;
  std::condition_variable queued_;
  std::condition_variable finished_;
  std::deque<std::shared_ptr<StreamJob>> waiting_;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};
