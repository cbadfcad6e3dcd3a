#pragma once
// Lets the transfer's write callback return at once: each received block is copied into a small
// ring, and one decoder thread does the block's work on the blocks in the order they came, with the
// same block boundaries. A refused block ends the request: the blocks queued behind it are dropped
// and every later Put says so, until Finish has told the caller.
//
// One thread puts (the request's); the work runs on the decoder thread only. Whatever the work
// touches belongs to the putting thread again once Finish or Wait has returned.

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

class ReceiveRing {
public:
  // The work of one block; false refuses it.
  using BlockWork = bool (*)(void* context, char* block, uint32_t length);
  // The end of a request, after its last block (refused: a block was refused); false refuses the
  // request even so.
  using EndWork = bool (*)(void* context, bool refused);

  static constexpr unsigned slotCount = 4;

  // Starts the decoder thread.
  ReceiveRing(BlockWork block, EndWork end);
  // Lets the queued work finish, then ends the decoder thread.
  ~ReceiveRing();
  ReceiveRing(const ReceiveRing&) = delete;
  ReceiveRing& operator=(const ReceiveRing&) = delete;

  // Copies the block into a free slot for the decoder, waiting while every slot is taken. False, the
  // block not taken, once the decoder has refused a block of this request.
  bool Put(void* context, const char* block, uint32_t length);
  // Hands over the request's end and waits until it is done; false when a block or the end was
  // refused. The next Put starts a new request.
  bool Finish(void* context);
  // Waits until every handed block is done.
  void Wait();

private:
  struct Slot {
    std::vector<char> bytes;  // grows to the largest block it held
    uint32_t length = 0;
    void* context = nullptr;
    bool end = false;
  };

  void Run();
  // Waits on the condition; on the main thread it keeps running the calls that the decoder's work
  // hands to the main thread meanwhile.
  template <class Ready>
  void waitUntil(std::unique_lock<std::mutex>& lock, Ready ready);
  // Queues the slot reserved at (first_ + count_) with what it now holds.
  void queue(std::unique_lock<std::mutex>& lock, void* context, const char* block, uint32_t length, bool end);

  const BlockWork block_;
  const EndWork end_;
  Slot slots_[slotCount];
  std::mutex mutex_;
  std::condition_variable changed_;
  unsigned first_ = 0;  // oldest slot queued; it stays queued while its work runs
  unsigned count_ = 0;  // slots queued
  bool refused_ = false;
  bool stopping_ = false;
  std::thread decoder_;
};
