/*
 * Asks Linux for the running process's id, path and processor count, and ends the process; the
 * functions share no state.
 */
#include "platform/os/Process.h"

#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <iostream>
#include <vector>

std::uint32_t GetCurrentProcessId() { return static_cast<std::uint32_t>(getpid()); }

void ExitProcess(unsigned exitCode) {
  // _exit flushes nothing itself, so the C++ streams go first and fflush(nullptr) then covers the
  // C output streams.
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  _exit(static_cast<int>(exitCode));
}

String ApplicationExeName() {
  std::vector<char> buffer(256);
  for (;;) {
    const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) return {};
    // readlink cuts a long path silently, so a full buffer means try again: 256 bytes read into
    // 256 leads to 512.
    if (static_cast<size_t>(n) < buffer.size()) return Utf8ToString({buffer.data(), static_cast<size_t>(n)});
    buffer.resize(buffer.size() * 2);
  }
}

int CPUCount() {
  // The set grows until it covers every processor the kernel knows.
  for (int size = 1024; size <= (1 << 20); size *= 2) {
    cpu_set_t* set = CPU_ALLOC(size);
    if (!set) break;
    const size_t bytes = CPU_ALLOC_SIZE(size);
    CPU_ZERO_S(bytes, set);
    if (sched_getaffinity(0, bytes, set) == 0) {
      const int count = CPU_COUNT_S(bytes, set);
      CPU_FREE(set);
      return count > 0 ? count : 1;
    }
    CPU_FREE(set);
    // EINVAL means the set is smaller than the kernel's mask; a larger set cures no other error.
    if (errno != EINVAL) break;
  }
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<int>(online) : 1;
}
