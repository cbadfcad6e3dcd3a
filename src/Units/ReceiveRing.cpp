/*
 * Passes blocks from the putting thread to the decoder through slots_ used as a circle, where
 * first_ and count_ mark the queued stretch. mutex_ guards the counters and flags but is released
 * while bytes are copied or worked on. Both sides wait on changed_.
 */
#include "Units/ReceiveRing.h"

#include <cstring>

#include "Units/SignalFreeThread.h"
#include "platform/classes/MainThread.h"

ReceiveRing::ReceiveRing(BlockWork block, EndWork end)
    : block_(block), end_(end), decoder_(StartSignalFreeThread([this] { Run(); })) {}

ReceiveRing::~ReceiveRing() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  decoder_.join();
}

template <class Ready>
void ReceiveRing::waitUntil(std::unique_lock<std::mutex>& lock, Ready ready) {
  if (!IsMainThread()) {
    changed_.wait(lock, ready);
    return;
  }
  while (!ready()) {
    // The decoder needs the mutex to finish a slot, so holding it here would keep ready() false.
    lock.unlock();
    CheckSynchronize(1);
    lock.lock();
  }
}

void ReceiveRing::queue(std::unique_lock<std::mutex>& lock, void* context, const char* block, uint32_t length,
                        bool end) {
  // With first_ 3 and count_ 2 this is slot 1. The decoder may finish slots during the unlocked
  // copy, but raising first_ and lowering count_ together leaves this index the next one.
  Slot& slot = slots_[(first_ + count_) % slotCount];
  // The decoder never looks at a slot before it is counted: the copy needs no lock.
  lock.unlock();
  if (slot.bytes.size() < length) slot.bytes.resize(length);
  if (length > 0) std::memcpy(slot.bytes.data(), block, length);
  slot.length = length;
  slot.context = context;
  slot.end = end;
  lock.lock();
  ++count_;
  changed_.notify_all();
}

bool ReceiveRing::Put(void* context, const char* block, uint32_t length) {
  std::unique_lock<std::mutex> lock(mutex_);
  waitUntil(lock, [this] { return refused_ || count_ < slotCount; });
  if (refused_) return false;
  queue(lock, context, block, length, false);
  return true;
}

bool ReceiveRing::Finish(void* context) {
  std::unique_lock<std::mutex> lock(mutex_);
  waitUntil(lock, [this] { return count_ < slotCount; });
  // Queued even after a refusal, so that end_ still runs.
  queue(lock, context, nullptr, 0, true);
  waitUntil(lock, [this] { return count_ == 0; });
  const bool taken = !refused_;
  // Cleared only once the ring is empty, as the decoder reads it for each queued slot.
  refused_ = false;
  return taken;
}

void ReceiveRing::Wait() {
  std::unique_lock<std::mutex> lock(mutex_);
  waitUntil(lock, [this] { return count_ == 0; });
}

void ReceiveRing::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return count_ > 0 || stopping_; });
    if (count_ == 0) return;
    Slot& slot = slots_[first_];
    const bool refused = refused_;
    lock.unlock();

    bool taken = true;
    // An exception leaving the thread's function would terminate the process; it becomes a refusal
    // instead.
    try {
      if (slot.end) taken = end_(slot.context, refused);
      // The blocks behind a refused one are dropped.
      else if (!refused) taken = block_(slot.context, slot.bytes.data(), slot.length);
    } catch (...) {
      taken = false;
    }

    lock.lock();
    if (!taken) refused_ = true;
    first_ = (first_ + 1) % slotCount;
    --count_;
    changed_.notify_all();
  }
}
