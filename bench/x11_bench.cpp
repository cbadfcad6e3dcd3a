// What the X11 window system costs, on a private Xvfb this program starts itself: a progress bar's
// setter in a mapped 900 x 645 window (and how soon its last value is on screen), the region build
// of a shaped window like a launcher's, and start-up to first paint of a layered window. Prints
// figures only.

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "controls/ALProgressBar.h"
#include "platform/forms/Form.h"
#include "platform/forms/WinApi.h"
#include "platform/graphics/PngImage.h"
#include "platform/x11/X11Display.h"
#include "platform/x11/X11WindowSystem.h"

// Xlib's macros last, after every header they could break.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Xvfb on a display number it picks itself; stopped by the destructor.
class Server {
public:
  // A failure on the way leaves display_ empty, which main takes as "did not start". The pipe
  // carries the display number back and also serves as the ready signal, since Xvfb writes the
  // number once clients can connect.
  Server() {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      // Ends with this program however it ends.
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      close(fds[0]);
      const int null = open("/dev/null", O_RDWR);
      dup2(null, 1);
      dup2(null, 2);
      // The write end of the pipe has no close-on-exec flag, so it stays open under the same
      // number in Xvfb, which is told that number as text.
      const std::string fd = std::to_string(fds[1]);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
             static_cast<char*>(nullptr));
      // Reached when execlp fails. _exit skips the exit handlers and the stdio buffers that the
      // child copied from its parent.
      _exit(127);
    }
    // Without this the parent would hold a write end itself, and the read below would wait forever
    // if Xvfb ended without writing; now it gets end of file.
    close(fds[1]);
    char buffer[32] = {};
    size_t got = 0;
    // The number may arrive in pieces, so reading goes on to the newline. One byte of the buffer
    // is kept free.
    while (got < sizeof buffer - 1) {
      const ssize_t n = read(fds[0], buffer + got, sizeof buffer - 1 - got);
      if (n <= 0) break;
      got += static_cast<size_t>(n);
      if (buffer[got - 1] == '\n') break;
    }
    close(fds[0]);
    // The number it chose, one line.
    std::string number(buffer, got);
    while (!number.empty() && (number.back() == '\n' || number.back() == ' ')) number.pop_back();
    if (!number.empty()) display_ = ":" + number;
  }
  ~Server() {
    // pid_ is -1 when the pipe or the fork failed, and kill(-1, ...) would signal every process
    // the user may signal.
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  const std::string& Display() const { return display_; }

private:
  pid_t pid_ = -1;
  std::string display_;
};

std::unique_ptr<TPngImage> SolidPng(int w, int h, TColor c) {
  auto png = std::make_unique<TPngImage>();
  png->CreateBlank(COLOR_RGB, 8, w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Three bytes per pixel, blue first, which is why the channels are written in the reverse of
      // RGB order.
      uint8_t* p = png->Scanline(y) + x * 3;
      p[0] = GetBValue(c);
      p[1] = GetGValue(c);
      p[2] = GetRValue(c);
    }
  return png;
}

// Reads from the root window, so the result is what the screen shows at that point, whichever
// window drew it. The failure value has its top byte set and so can't equal a 24-bit colour.
uint32_t ScreenPixel(Display* d, int x, int y) {
  XImage* image = XGetImage(d, DefaultRootWindow(d), x, y, 1, 1, AllPlanes, ZPixmap);
  if (!image) return 0xFFFFFFFF;
  const uint32_t p = static_cast<uint32_t>(XGetPixel(image, 0, 0)) & 0xFFFFFF;
  XDestroyImage(image);
  return p;
}

bool Viewable(Display* d, unsigned long w) {
  XWindowAttributes a{};
  return XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable;
}

// Serves the loop until the condition holds (or two seconds passed).
template <class Condition>
bool PumpUntil(TX11WindowSystem& system, Condition condition) {
  // The condition is tested before the first pass, so one that already holds costs no pass.
  const auto start = Clock::now();
  while (!condition()) {
    if (MsSince(start) > 2000) return false;
    system.ProcessPending();
  }
  return true;
}

// Serves the loop for a while, so the next change finds a quiet frame.
void Pump(TX11WindowSystem& system, double ms) {
  const auto start = Clock::now();
  while (MsSince(start) < ms) system.ProcessPending();
}

void BarBenchmark(TX11WindowSystem& system, Display* probe) {
  TForm form(nullptr);
  form.SetBorderStyle(bsNone);
  form.SetBounds(100, 100, 900, 645);
  form.SetColor(RGB(20, 20, 30));
  TALProgressBar bar(nullptr);
  bar.SetParent(&form);
  bar.SetBounds(60, 560, 780, 18);
  bar.SetBackground(SolidPng(780, 18, RGB(40, 40, 40)).get());
  bar.SetBar(SolidPng(780, 18, clLime).get());
  bar.SetMin(0);
  bar.SetMax(100000);
  form.Show();
  const unsigned long w = form.Peer()->NativeHandle();
  if (!PumpUntil(system, [&] { return Viewable(probe, w); })) {
    std::printf("bar: the window was not mapped\n");
    return;
  }
  Pump(system, 50);
  const int calls = 100000;
  const int64_t imagesBefore = system.Counters().ImageRequests;
  auto start = Clock::now();
  // No loop pass runs in between, so this times the setter alone. The last position, 100000,
  // equals the maximum and leaves the bar full.
  for (int i = 1; i <= calls; ++i) bar.SetPosition(i);
  const double tight = MsSince(start) * 1000.0 / calls;
  // The last value (a full bar) after the next pass.
  start = Clock::now();
  system.ProcessPending();
  // The probe is another connection, and the server keeps no order between connections. Waiting
  // here until it has handled the drawing requests keeps the probe from reading too early.
  XSync(system.Connection()->Handle(), False);
  // Form origin plus bar origin plus the bar's last column and middle row: (939, 669). The last
  // column is the one that turns lime last, so it proves a full bar.
  const bool shown = ScreenPixel(probe, 100 + 60 + 779, 100 + 560 + 9) == 0x00FF00;
  const double toScreen = MsSince(start);
  std::printf("bar: SetPosition in a mapped 900 x 645 window: %.2f us per call over %d calls (target < 20 us)\n",
              tight, calls);
  std::printf("bar: the last value was %s %.2f ms after the next pass began; %lld image request(s) for the loop\n",
              shown ? "on screen" : "NOT on screen", toScreen,
              static_cast<long long>(system.Counters().ImageRequests - imagesBefore));

  // The same with the loop served after every call, as a launcher's progress callbacks do.
  const int64_t before = system.Counters().ImageRequests;
  start = Clock::now();
  for (int i = 1; i <= calls; ++i) {
    // Counts down from 99999 to 0, starting from the full bar the first loop left, so each call
    // changes the value.
    bar.SetPosition(calls - i);
    system.ProcessPending();
  }
  const double served = MsSince(start);
  std::printf("bar: with a loop pass after each call: %.2f us per call, %lld images in %.0f ms (<= one per 16 ms)\n",
              served * 1000.0 / calls, static_cast<long long>(system.Counters().ImageRequests - before), served);
  std::printf("bar: pixels went through %s\n",
              system.Counters().SharedImages > 0 ? "shared memory (MIT-SHM)" : "plain image requests");
}

// A shaped window like a launcher's: ~12 rectangles, then the transparent pixels of its buttons
// XORed away one by one (rounded 212 x 52 buttons with a soft frame, round 31 x 31 ones).
void RegionBenchmark(TX11WindowSystem& system, Display* probe) {
  TForm form(nullptr);
  form.SetBorderStyle(bsNone);
  form.SetBounds(50, 50, 900, 645);
  form.Show();
  const unsigned long w = form.Peer()->NativeHandle();
  PumpUntil(system, [&] { return Viewable(probe, w); });

  std::vector<TRect> rects;
  // Four columns and three rows. The step of 220 x 210 is smaller than the 240 x 230 size, so
  // neighbours overlap by 20 pixels and the union has to merge them.
  for (int i = 0; i < 12; ++i) rects.push_back(Bounds((i % 4) * 220, (i / 4) * 210, 240, 230));
  std::vector<TPoint> pixels;
  for (int b = 0; b < 10; ++b) {
    const int bx = 20 + (b % 4) * 220, by = 40 + (b / 4) * 200;
    for (int y = 0; y < 52; ++y)
      for (int x = 0; x < 212; ++x) {
        // How far the pixel lies inside a 12-pixel corner zone, or 0 between the zones. Pixel (0,
        // 0) gives 12 and 12, and 288 > 144 puts it outside the rounding; (4, 4) gives 8 and 8,
        // and 128 keeps it.
        const int dx = std::max({12 - x, x - 199, 0}), dy = std::max({12 - y, y - 39, 0});
        const bool outsideCorner = dx * dx + dy * dy > 144;
        const bool frame = x < 4 || x >= 208 || y < 4 || y >= 48;
        if (outsideCorner || frame) pixels.push_back({bx + x, by + y});
      }
  }
  for (int b = 0; b < 20; ++b) {
    const int bx = 30 + (b % 10) * 80, by = 600;
    for (int y = 0; y < 31; ++y)
      for (int x = 0; x < 31; ++x) {
        // Distance from the centre (15, 15): the corner (0, 0) is about 21.2 away and is cut, the
        // edge pixel (0, 15) is 15 away and stays.
        const double r = std::hypot(x - 15.0, y - 15.0);
        if (r > 15.5) pixels.push_back({bx + x, by + y});
      }
  }
  const int turns = 20;
  double best = 1e9, total = 0, bestShape = 1e9;
  for (int t = 0; t < turns; ++t) {
    const auto start = Clock::now();
    // Starts empty, so that the first OR yields just the first rectangle.
    HRGN region = CreateRectRgn(0, 0, 0, 0);
    for (const TRect& r : rects) {
      HRGN part = CreateRectRgn(r.Left, r.Top, r.Right, r.Bottom);
      CombineRgn(region, region, part, RGN_OR);
      DeleteObject(part);
    }
    for (const TPoint& p : pixels) {
      HRGN dot = CreateRectRgn(p.X, p.Y, p.X + 1, p.Y + 1);
      CombineRgn(region, region, dot, RGN_XOR);
      DeleteObject(dot);
    }
    const double built = MsSince(start);
    const auto shapeStart = Clock::now();
    // As in the Windows API, the region belongs to the window from here on, which is why it isn't
    // deleted like the parts and dots. The XSync below makes the time include the server's work on
    // the shape.
    SetWindowRgn(&form, region, 1);
    XSync(system.Connection()->Handle(), False);
    const double shaped = MsSince(shapeStart);
    best = std::min(best, built + shaped);
    bestShape = std::min(bestShape, shaped);
    total += built + shaped;
  }
  std::printf("region: %zu rectangles and %zu 1 x 1 XORs, then SetWindowRgn: best %.2f ms, mean %.2f ms "
              "(of which the shape to the server: best %.2f ms)\n",
              rects.size(), pixels.size(), best, total / turns, bestShape);
}

// From nothing to a layered 900 x 645 window's pixels on the screen.
void LayeredStartBenchmark(TX11WindowSystem& system, Display* probe) {
  TPixelBuffer layer(900, 645, 0);
  for (int y = 0; y < 645; ++y)
    for (int x = 0; x < 900; ++x) {
      const int dx = x - 450, dy = y - 322;
      // An ellipse twice as wide as high, cut off by the left and right edges: at x = 0, 450 * 450
      // / 4 = 50625 leaves it about 198 rows up and down. Inside, the alpha byte is FF; outside,
      // the pixel is fully transparent.
      layer.Row(y)[x] = dx * dx / 4 + dy * dy < 300 * 300 ? 0xFF3060C0u : 0u;
    }
  std::vector<double> times, setups;
  for (int turn = 0; turn < 10; ++turn) {
    const auto start = Clock::now();
    auto form = std::make_unique<TForm>(nullptr);
    form->SetBorderStyle(bsNone);
    form->SetExStyle(WS_EX_LAYERED);
    TCanvas source(&layer);
    POINT dst{150, 150}, src{0, 0};
    SIZE size{900, 645};
    BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    // The layer is handed over before Show, so the form has its picture, size and place when it is
    // first shown.
    UpdateLayeredWindow(form.get(), nullptr, &dst, &size, &source, &src, 0, &blend, ULW_ALPHA);
    form->Show();
    setups.push_back(MsSince(start));
    // Taken after Show, so the wait ends with an image request made by the loop.
    const int64_t images = system.Counters().ImageRequests;
    const bool painted = PumpUntil(system, [&] { return system.Counters().ImageRequests > images; });
    XSync(system.Connection()->Handle(), False);
    const double ms = MsSince(start);
    // The layer's opaque centre, at the window's origin of (150, 150). It is read after the time
    // is taken, so the check isn't part of the figure.
    if (!painted || ScreenPixel(probe, 150 + 450, 150 + 322) != 0x3060C0) {
      std::printf("layered: the first paint did not reach the screen\n");
      return;
    }
    times.push_back(ms);
  }
  // A new layer for a window already shown (the layer copy, its mask and shape, the upload).
  auto form = std::make_unique<TForm>(nullptr);
  form->SetBorderStyle(bsNone);
  form->SetExStyle(WS_EX_LAYERED);
  form->SetBounds(150, 150, 900, 645);
  form->Show();
  PumpUntil(system, [&] { return Viewable(probe, form->Peer()->NativeHandle()); });
  double again = 1e9;
  for (int turn = 0; turn < 10; ++turn) {
    // On odd turns the lowest bit of each colour channel flips, 3060C0 to 3161C1 and back two
    // turns later. Alpha is untouched, so the outline stays the same.
    for (int x = 0; x < 900; ++x) layer.Row(322)[x] ^= 0x00010101u * static_cast<uint32_t>(turn & 1);
    Pump(system, 30);
    const auto start = Clock::now();
    form->Peer()->SetLayer(layer);
    const int64_t images = system.Counters().ImageRequests;
    PumpUntil(system, [&] { return system.Counters().ImageRequests > images; });
    XSync(system.Connection()->Handle(), False);
    again = std::min(again, MsSince(start));
  }
  // Sorting puts the best time first; index 5 of ten, the upper of the two middle values, serves
  // as the median.
  std::sort(times.begin(), times.end());
  std::sort(setups.begin(), setups.end());
  std::printf("layered: start-up to first paint of a 900 x 645 layered window: best %.2f ms, median %.2f ms "
              "(form, layer and shape until the window is asked for: median %.2f ms)\n",
              times.front(), times[times.size() / 2], setups[setups.size() / 2]);
  std::printf("layered: a new 900 x 645 layer on a shown window, until the server has it: best %.2f ms\n", again);
}

}  // namespace

int main() {
  // Declared before the window system, so it is destroyed after it and the server outlives that
  // connection.
  Server server;
  if (server.Display().empty()) {
    std::printf("x11_bench: Xvfb did not start\n");
    return 1;
  }
  // Open is given no display name, so the private server is chosen through the environment, which
  // must be set first.
  setenv("DISPLAY", server.Display().c_str(), 1);
  TX11WindowSystem system("x11-bench");
  std::string error;
  if (!system.Open(error)) {
    std::printf("x11_bench: %s\n", error.c_str());
    return 1;
  }
  SetWindowSystem(&system);
  // A connection of its own, so that reading pixels back adds no requests to the one being
  // measured.
  Display* probe = XOpenDisplay(server.Display().c_str());
  if (!probe) {
    std::printf("x11_bench: no read-back connection\n");
    return 1;
  }
  BarBenchmark(system, probe);
  RegionBenchmark(system, probe);
  LayeredStartBenchmark(system, probe);
  XCloseDisplay(probe);
  // The window system is a local object, so the global pointer to it is cleared before it goes
  // away.
  SetWindowSystem(nullptr);
  return 0;
}
