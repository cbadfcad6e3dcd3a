#pragma once
// Waits for the tests: on a condition, never on a clock reading. The deadline is generous and only
// keeps a broken build from hanging.

#include <chrono>
#include <functional>
#include <thread>

#include "platform/classes/MainThread.h"

// Serves the main-thread queue until done() holds; false when it never did.
inline bool ServeUntil(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    CheckSynchronize(10);
  }
  return true;
}

// Waits until done() holds without serving the queue.
inline bool WaitUntil(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}
