// What the taskbar progress costs the main thread: the engine sets a value per received block, so
// each call must be a queue update, never a bus round trip or a thread switch. Runs a private
// dbus-daemon, makes ROUNDS bursts of CALLS distinct values, and prints the best turn's time per
// call, the signals the monitor saw for the burst and how long after the last call its value came.
//   taskbar_bench [CALLS [ROUNDS]]

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/os/TaskbarDBus.h"
#include "shell/SessionBus.h"

int main(int argc, char** argv) {
  const std::uint64_t calls = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1000000;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
  char pattern[] = "/tmp/taskbar_bench.XXXXXX";
  const std::string folder = mkdtemp(pattern);
  int status = 0;
  {
    SessionBus bus(folder);
    if (bus.Address().empty() || !bus.Watch()) {
      std::fprintf(stderr, "dbus-daemon did not start\n");
      status = 1;
    } else {
      setenv("DBUS_SESSION_BUS_ADDRESS", bus.Address().c_str(), 1);
      double bestNs = 1e30;
      size_t seen = 0;
      for (int round = 0; round < rounds; ++round) {
        TDBusTaskbar taskbar(u"Drakmoor.desktop");
        if (taskbar.HrInit() != S_OK) {
          std::fprintf(stderr, "no bus connection\n");
          status = 1;
          break;
        }
        // Every turn starts from another value, so its last value is a new one.
        taskbar.SetProgressValue(nullptr, 0, 1);
        bus.CollectUntil([](const auto& s) { return !s.empty() && s.back().progress == 0.0; });
        const size_t before = bus.CollectFor(std::chrono::milliseconds(100)).size();
        const auto start = std::chrono::steady_clock::now();
        for (std::uint64_t i = 1; i <= calls; ++i) taskbar.SetProgressValue(nullptr, i, calls);
        const auto end = std::chrono::steady_clock::now();
        const auto& signals = bus.CollectUntil([](const auto& s) { return !s.empty() && s.back().progress == 1.0; });
        const auto arrived = std::chrono::steady_clock::now();
        const double ns = std::chrono::duration<double, std::nano>(end - start).count() / double(calls);
        std::printf("turn %d: %.1f ns per call, %zu signals for %llu calls in %.1f ms, last value %.1f ms after the "
                    "last call\n",
                    round + 1, ns, signals.size() - before, static_cast<unsigned long long>(calls),
                    std::chrono::duration<double, std::milli>(end - start).count(),
                    std::chrono::duration<double, std::milli>(arrived - end).count());
        if (ns < bestNs) {
          bestNs = ns;
          seen = signals.size() - before;
        }
      }
      if (status == 0) std::printf("best: %.1f ns per SetProgressValue (%zu signals)\n", bestNs, seen);
    }
  }
  std::filesystem::remove_all(folder);
  return status;
}
