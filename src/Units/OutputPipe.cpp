#include "Units/OutputPipe.h"

#include "Units/SignalFreeThread.h"

OutputPipe::OutputPipe(MD5_CTX& digest) : digest_(digest), helper_(StartSignalFreeThread([this] { Run(); })) {}

OutputPipe::~OutputPipe() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_one();
  helper_.join();
}

// The feeder and the helper share one condition: the helper waits only with nothing in flight, the
// feeder only with something in flight, so at most one of them ever waits.
char* OutputPipe::FreeBlock() {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return inFlight_ < blockCount; });
  return blocks_.get() + static_cast<size_t>((first_ + inFlight_) % blockCount) * blockSize;
}

bool OutputPipe::Hand(HANDLE file, unsigned length) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (failed_) return false;
    if (length == 0) return true;
    slots_[(first_ + inFlight_) % blockCount] = Slot{file, length};
    ++inFlight_;
  }
  changed_.notify_one();
  return true;
}

bool OutputPipe::Drain() {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return inFlight_ == 0; });
  return !failed_;
}

OutputPipe::WriteFailure OutputPipe::Failure() {
  std::lock_guard<std::mutex> lock(mutex_);
  return failure_;
}

void OutputPipe::Reset() {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return inFlight_ == 0; });
  failed_ = false;
  failure_ = WriteFailure{};
}

void OutputPipe::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return inFlight_ > 0 || stopping_; });
    if (inFlight_ == 0) return;
    const Slot slot = slots_[first_];
    const char* block = blocks_.get() + static_cast<size_t>(first_) * blockSize;
    // After a failed write the rest of the transfer is dropped: it ends at the next look.
    const bool dropped = failed_;
    lock.unlock();

    bool written = true;
    WriteFailure failure;
    if (!dropped) {
      MD5_Update(&digest_, block, slot.length);
      DWORD count = 0;
      if (!WriteFile(slot.file, block, slot.length, &count, nullptr) || count != slot.length) {
        written = false;
        failure = WriteFailure{count, slot.length, GetLastError()};
      }
    }

    lock.lock();
    if (!written) {
      failed_ = true;
      failure_ = failure;
    }
    first_ = (first_ + 1) % blockCount;
    --inFlight_;
    changed_.notify_one();
  }
}
