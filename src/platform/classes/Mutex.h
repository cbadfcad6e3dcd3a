#pragma once
// A mutex as the platform has it: owned by the thread that acquired it, which may acquire it again
// and must release it as often.

#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/rtl/Object.h"

class TMutex : public TObject {
public:
  // With InitialOwner the creating thread holds it from the start.
  explicit TMutex(bool InitialOwner = false);
  TMutex(const TMutex&) = delete;
  TMutex& operator=(const TMutex&) = delete;

  // Blocks until the calling thread owns the mutex.
  void Acquire();
  // Gives up one acquisition. A thread that does not own the mutex cannot release it: nothing happens.
  void Release();

private:
  std::mutex lock_;
  std::condition_variable freed_;
  std::thread::id owner_;
  unsigned count_ = 0;
};
