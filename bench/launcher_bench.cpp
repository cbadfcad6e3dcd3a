// The launcher program as a player runs it, measured from outside on a private Xvfb with a session
// bus, against the loopback update server (the testserver program over a tree that publishtree
// made: a few hundred small files and two big ones):
// - a fresh pass in the window against the same pass by the headless pass runner, each from exec to
//   the stored timestamp on disk, best of ROUNDS with the two taking turns, and their ratio;
// - start-up, from exec to both windows mapped and painted (a pixel of the background picture and
//   one of the close button on the screen), in milliseconds;
// - the launcher's peak resident memory during a pass (VmHWM just before it ends), and the pass
//   runner's for comparison.
//   launcher_bench [ROUNDS]
// Prints figures only; the aims beside them are what the window should meet on this machine.

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "xsupport/ChildProgram.h"
#include "xsupport/XReadback.h"
#include "xsupport/XTestServer.h"

// Last: its macros (None, Bool, Status) clash with the names above.
#include <X11/Xlib.h>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

extern char** environ;

namespace {

constexpr int kSmallFiles = 300;
constexpr int kBigFiles = 2;
constexpr size_t kBigSize = 16u << 20;  // above the engine's 9 MiB limit: fetched by GETs of their own

std::vector<std::string> OwnEnvironment() {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  return env;
}

void Run(const std::string& program, const std::vector<std::string>& args) {
  ChildProgram tool(program, args, OwnEnvironment(), "");
  const int code = tool.ExitCode(300000);
  if (code != 0) throw std::runtime_error(program + " failed: " + tool.Stderr());
}

// Text that compresses as game data files roughly do.
void WriteText(const fs::path& path, size_t size, unsigned seed) {
  static const char* const words[] = {"drakmoor", "stone", "gate", "north", "keep", "ember", "ward", "vale"};
  std::mt19937 random(seed);
  std::string text;
  text.reserve(size + 64);
  while (text.size() < size) {
    text += words[random() % 8];
    text += random() % 12 ? ' ' : '\n';
    if (random() % 5 == 0) text += std::to_string(random() % 100000) + ' ';
  }
  text.resize(size);
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary).write(text.data(), static_cast<std::streamsize>(text.size()));
}

// The first line the update server prints is its base address.
std::string WaitForBase(const fs::path& output) {
  for (int i = 0; i < 500; ++i) {
    std::ifstream in(output);
    std::string line;
    if (std::getline(in, line) && !line.empty() && in) return line;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  throw std::runtime_error("the test server printed no address");
}

// Removes what a pass made in a folder, keeping the programs.
void ClearGameFiles(const fs::path& folder) {
  for (const char* sub : {"system", "small", "big"}) fs::remove_all(folder / sub);
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

long StatusKiB(pid_t pid, const char* field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind(field, 0) == 0) return std::strtol(line.c_str() + std::strlen(field) + 1, nullptr, 10);
  return -1;
}

struct Timed {
  double seconds = 0;
  long peakKiB = 0;
};

// Starts a program in its folder, waits until the pass stored its timestamp, and ends it.
Timed TimePass(const fs::path& program, const std::vector<std::string>& args, const std::vector<std::string>& env,
               const fs::path& folder, bool window) {
  ClearGameFiles(folder);
  SpawnRequest request;
  request.path = program.string();
  request.args = args;
  request.env = env;
  request.cwd = folder.string();
  const fs::path stored = folder / "system" / "data.dat";
  const auto start = Clock::now();
  const pid_t pid = SpawnProgram(request);
  Timed timed;
  long peak = 0;
  while (!fs::exists(stored)) {
    peak = std::max(peak, StatusKiB(pid, "VmHWM:"));
    if (Clock::now() - start > std::chrono::minutes(5)) {
      StopProgram(pid);
      throw std::runtime_error(program.string() + ": no pass end within five minutes");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  timed.seconds = Seconds(Clock::now() - start);
  if (window) {
    // The launcher stays open after its pass: its high-water mark just before it is ended.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    timed.peakKiB = std::max(peak, StatusKiB(pid, "VmHWM:"));
    StopProgram(pid);
  } else {
    int status = 0;
    rusage usage{};
    while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    timed.peakKiB = usage.ru_maxrss;
  }
  return timed;
}

std::uint32_t Pixel(Display* x, int px, int py) {
  const std::vector<std::uint32_t> p = GrabScreen(x, Bounds(px, py, 1, 1));
  return p.empty() ? 0 : p[0];
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

int Main(int rounds) {
  char pattern[] = "/tmp/launcher_bench.XXXXXX";
  if (!mkdtemp(pattern)) throw std::runtime_error("no temporary folder");
  const fs::path work = pattern;
  const fs::path plain = work / "plain", srv = work / "srv", window = work / "window", runner = work / "runner";

  std::printf("building the tree in %s ...\n", work.c_str());
  std::fflush(stdout);
  for (int i = 0; i < kSmallFiles; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "small/d%02d/f%04d.txt", i / 50, i);
    WriteText(plain / name, 4096 + static_cast<size_t>(i) * 211 % 60000, 100 + i);
  }
  for (int i = 0; i < kBigFiles; ++i) WriteText(plain / ("big/part" + std::to_string(i) + ".txt"), kBigSize, i);
  WriteText(plain / "system" / "game.bin", 100000, 7);
  Run(PUBLISHTREE, {plain.string(), srv.string()});
  fs::remove_all(plain);
  std::uintmax_t served = 0;
  for (const auto& e : fs::recursive_directory_iterator(srv))
    if (e.is_regular_file()) served += e.file_size();
  std::printf("tree: %d small files, %d of %zu MiB, %.1f MiB served compressed\n", kSmallFiles, kBigFiles,
              kBigSize >> 20, static_cast<double>(served) / (1 << 20));

  SpawnRequest serve;
  serve.path = TESTSERVER;
  serve.args = {srv.string()};
  serve.env = OwnEnvironment();
  serve.stdoutPath = (work / "server.txt").string();
  const pid_t server = SpawnProgram(serve);
  int status = 0;
  try {
    const std::string base = WaitForBase(work / "server.txt");

    fs::create_directories(window);
    fs::create_directories(runner);
    fs::copy_file(LAUNCHER_PROGRAM, window / "drakmoor-launcher");
    fs::copy_file(CMD_PROGRAM, window / "cmd");
    fs::copy_file(PASSRUN, runner / "passrun");
    fs::copy_file(CMD_PROGRAM, runner / "cmd");
    std::ofstream(work / "values.txt") << "first text =\nbase address = " << base
                                       << "\nshortcut name = Drakmoor\nshortcut flag = 0\nsecond flag = 0\n"
                                       << "game path = system\\game.bin\n";
    Run(SETTINGSBLOCK_TOOL, {"--replace", (window / "drakmoor-launcher").string(), (work / "values.txt").string()});

    // The taskbar progress goes out over a session bus, as on a desktop.
    XTestServer x({.sessionBus = true});
    const std::vector<std::string> windowEnv = x.Environment();
    Display* display = x.Connect();
    if (!display) throw std::runtime_error("cannot connect to Xvfb");

    std::vector<double> windowPasses, runnerPasses;
    long windowPeak = 0, runnerPeak = 0;
    for (int round = 0; round < rounds; ++round) {
      const Timed r = TimePass(runner / "passrun", {base, "system\\game.bin"}, OwnEnvironment(), runner, false);
      const Timed w = TimePass(window / "drakmoor-launcher", {}, windowEnv, window, true);
      runnerPasses.push_back(r.seconds);
      windowPasses.push_back(w.seconds);
      runnerPeak = std::max(runnerPeak, r.peakKiB);
      windowPeak = std::max(windowPeak, w.peakKiB);
    }

    // Start-up: learn where the windows lie and what the two pixels look like once painted, then
    // time fresh starts against that. The game folder is up to date by now, so each pass is short.
    const int px1 = (1280 - 900) / 2 + 450, py1 = (1024 - 645) / 2 + 300;  // background only
    const int px2 = (1280 - 900) / 2 + 758, py2 = (1024 - 645) / 2 + 167;  // the close button
    std::uint32_t painted1 = 0, painted2 = 0;
    {
      ChildProgram first((window / "drakmoor-launcher").string(), {}, windowEnv, window.string());
      if (WaitForWindows(display, "Drakmoor", 2, 20000).size() != 2) throw std::runtime_error("no windows");
      std::this_thread::sleep_for(std::chrono::milliseconds(1000));
      painted1 = Pixel(display, px1, py1);
      painted2 = Pixel(display, px2, py2);
      first.Signal(SIGTERM);
      first.ExitCode(10000);
    }
    const std::uint32_t root1 = Pixel(display, px1, py1), root2 = Pixel(display, px2, py2);
    if (painted1 == root1 || painted2 == root2) throw std::runtime_error("the probe pixels look like the root");
    // Map events on a connection of their own tell when each window came up.
    Display* watch = x.Connect();
    if (!watch) throw std::runtime_error("cannot connect to Xvfb");
    XSelectInput(watch, DefaultRootWindow(watch), SubstructureNotifyMask);
    std::vector<double> startups, firstMaps, bothMaps;
    long restingPeak = 0;
    auto sinceMs = [](Clock::time_point from) {
      return std::chrono::duration<double, std::milli>(Clock::now() - from).count();
    };
    for (int i = 0; i < std::max(5, rounds); ++i) {
      XSync(watch, True);
      const auto start = Clock::now();
      ChildProgram run((window / "drakmoor-launcher").string(), {}, windowEnv, window.string());
      bool done = false;
      int maps = 0;
      double firstMap = 0, bothMapped = 0;
      while (!done && Clock::now() - start < std::chrono::seconds(20)) {
        while (XPending(watch)) {
          XEvent event;
          XNextEvent(watch, &event);
          if (event.type != MapNotify) continue;
          if (++maps == 1) firstMap = sinceMs(start);
          if (maps == 2) bothMapped = sinceMs(start);
        }
        done = maps >= 2 && Pixel(display, px1, py1) == painted1 && Pixel(display, px2, py2) == painted2;
        if (!done) std::this_thread::sleep_for(std::chrono::microseconds(500));
      }
      if (!done) throw std::runtime_error("the windows were not painted within 20 s");
      startups.push_back(sinceMs(start));
      firstMaps.push_back(firstMap);
      bothMaps.push_back(bothMapped);
      // The up-to-date folder's short pass ends soon after: what the window alone holds.
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      restingPeak = std::max(restingPeak, StatusKiB(run.Pid(), "VmHWM:"));
      run.Signal(SIGTERM);
      run.ExitCode(10000);
      while (Pixel(display, px1, py1) != root1) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    XCloseDisplay(watch);
    XCloseDisplay(display);

    const double w = *std::min_element(windowPasses.begin(), windowPasses.end());
    const double r = *std::min_element(runnerPasses.begin(), runnerPasses.end());
    std::printf("pass in the window vs passrun:      %.2fs vs %.2fs: %.3fx   (aim <= 1.05x)\n", w, r, w / r);
    std::printf("start-up to both windows painted:   %.0f ms median, %.0f ms best of %zu   (aim < 150 ms)\n",
                Median(startups), *std::min_element(startups.begin(), startups.end()), startups.size());
    std::printf("  (median from exec: first window mapped %.0f ms, both mapped %.0f ms)\n", Median(firstMaps),
                Median(bothMaps));
    std::printf("  (without its start-up's median: %.3fx)\n", (w - Median(startups) / 1000) / r);
    std::printf("peak resident memory during a pass: %.1f MiB   (aim < 48 MiB; passrun %.1f MiB)\n",
                static_cast<double>(windowPeak) / 1024, static_cast<double>(runnerPeak) / 1024);
    std::printf("  (the window after start-up with nothing to fetch: %.1f MiB)\n",
                static_cast<double>(restingPeak) / 1024);
    std::printf("(best of %d runs each, the two taking turns; seconds: window", rounds);
    for (double s : windowPasses) std::printf(" %.2f", s);
    std::printf("; passrun");
    for (double s : runnerPasses) std::printf(" %.2f", s);
    std::printf(")\n");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "launcher_bench: %s\n", e.what());
    status = 1;
  }
  StopProgram(server);
  if (!std::getenv("KEEP")) fs::remove_all(work);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  try {
    return Main(rounds);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "launcher_bench: %s\n", e.what());
    return 1;
  }
}
