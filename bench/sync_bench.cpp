// What a synchronised call costs its caller: a worker hands a call to the main thread and waits
// for it, as every checker does before each digest. The main thread serves the queue as the
// headless loop does (wait for work, run what is pending). Prints the mean round trip per call
// with 1 and with 16 callers calling at once, and the main thread's calls per second.
//   sync_bench [CALLS_PER_CALLER [ROUNDS]]

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "platform/classes/MainThread.h"

namespace {

struct Result {
  double roundTripUs;  // mean wall time of one call, as its caller sees it
  double callsPerSecond;
};

Result measure(int callers, long callsEach) {
  std::atomic<int> running{callers};
  long served = 0;
  std::vector<std::thread> workers;
  std::vector<double> perCallerUs(static_cast<size_t>(callers));
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < callers; ++i) {
    workers.emplace_back([&, i] {
      const auto begin = std::chrono::steady_clock::now();
      for (long n = 0; n < callsEach; ++n) SynchronizeOnMainThread(nullptr, [&served] { ++served; });
      const auto end = std::chrono::steady_clock::now();
      perCallerUs[static_cast<size_t>(i)] =
          std::chrono::duration<double, std::micro>(end - begin).count() / static_cast<double>(callsEach);
      running.fetch_sub(1);
      WakeMainThread();
    });
  }
  while (running.load() > 0) {
    WaitForMainThreadWork(-1);
    CheckSynchronize(0);
  }
  const auto stop = std::chrono::steady_clock::now();
  for (std::thread& w : workers) w.join();
  CheckSynchronize(0);
  double sum = 0;
  for (double us : perCallerUs) sum += us;
  const double seconds = std::chrono::duration<double>(stop - start).count();
  return {sum / callers, static_cast<double>(served) / seconds};
}

}  // namespace

int main(int argc, char** argv) {
  const long calls = argc > 1 ? std::atol(argv[1]) : 20000;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
  for (int callers : {1, 16}) {
    std::vector<Result> results;
    for (int round = 0; round < rounds; ++round) results.push_back(measure(callers, calls));
    std::sort(results.begin(), results.end(),
              [](const Result& a, const Result& b) { return a.roundTripUs < b.roundTripUs; });
    const Result& median = results[results.size() / 2];
    std::printf("%2d caller%s: round trip %.2f us per call (median of %d rounds of %ld calls each), main thread "
                "%.0f calls/s\n",
                callers, callers == 1 ? " " : "s", median.roundTripUs, rounds, calls, median.callsPerSecond);
  }
  return 0;
}
