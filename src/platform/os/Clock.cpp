/*
 * Counts nanoseconds on CLOCK_MONOTONIC, which setting the wall clock does not move; 2 s and 5 ns
 * give 2000000005.
 */
#include "platform/os/Clock.h"

#include <time.h>

bool QueryPerformanceCounter(std::int64_t* count) {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  *count = static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
  return true;
}

bool QueryPerformanceFrequency(std::int64_t* frequency) {
  *frequency = 1000000000;
  return true;
}
