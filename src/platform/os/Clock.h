#pragma once
// The performance counter that transfer speeds are measured with: a monotonic clock in nanoseconds.

#include <cstdint>

// Current counter value; always succeeds.
bool QueryPerformanceCounter(std::int64_t* count);
// Counts per second: 1000000000.
bool QueryPerformanceFrequency(std::int64_t* frequency);
