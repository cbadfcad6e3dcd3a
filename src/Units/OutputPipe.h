#pragma once
// Hashes and writes decompressed output on a helper thread, so that the thread that decompresses
// does nothing else. Blocks go through a small ring: the decompressor fills a free block in place,
// hands it over, and waits only when every block is still being hashed or written. The blocks are
// hashed into one digest and written to their files in the order they were handed over.
//
// One thread feeds a pipe. The digest belongs to the helper while blocks are in flight and to the
// feeding thread once Drain (or Reset) has returned; the feeding thread touches it only then.

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "Units/DownloaderThread.h"  // MD5_CTX as the engine uses it, HANDLE

class OutputPipe {
public:
  static constexpr unsigned blockSize = 65536;
  static constexpr unsigned blockCount = 6;

  // A write that failed or wrote fewer bytes: what reached the file, what the block held, and the
  // writing thread's GetLastError code.
  struct WriteFailure {
    DWORD written = 0;
    DWORD produced = 0;
    DWORD error = 0;
  };

  // Starts the helper thread; it hashes into digest, which must outlive the pipe.
  explicit OutputPipe(MD5_CTX& digest);
  // Lets the blocks in flight finish, then ends the helper thread.
  ~OutputPipe();
  OutputPipe(const OutputPipe&) = delete;
  OutputPipe& operator=(const OutputPipe&) = delete;

  // The block to decompress into next, blockSize bytes; waits while every block is in flight.
  char* FreeBlock();
  // Hands over the first length bytes of the block FreeBlock gave, to be hashed and then written to
  // file. After a failed write of an earlier block this block is dropped and the result is false.
  bool Hand(HANDLE file, unsigned length);
  // Waits until every handed block is hashed and written; false when a write failed.
  bool Drain();
  // The first failed write since the last Reset; meaningful once Hand or Drain gave false.
  WriteFailure Failure();
  // Waits like Drain and forgets a failed write, so that the next transfer writes again.
  void Reset();

private:
  struct Slot {
    HANDLE file = INVALID_HANDLE_VALUE;
    unsigned length = 0;
  };

  void Run();

  MD5_CTX& digest_;
  std::unique_ptr<char[]> blocks_{new char[blockSize * blockCount]};
  Slot slots_[blockCount];
  std::mutex mutex_;
  std::condition_variable changed_;
  unsigned first_ = 0;     // oldest block in flight
  unsigned inFlight_ = 0;  // blocks handed over and not yet done
  bool failed_ = false;
  WriteFailure failure_;
  bool stopping_ = false;
  std::thread helper_;
};
