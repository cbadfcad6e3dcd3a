// How long building a shaped window's region takes: the main window of 900 x 645 as a union of
// a dozen rectangles, then one exclusive or per fully transparent pixel of its pictures (its
// rounded corners, six rounded 212 x 52 buttons with a clear margin, four round 31 x 31 buttons),
// as the launcher cuts them out. Measured with the one-rectangle shortcut and with the general
// sweep for every step, and both results compared.
//   region_bench [ROUNDS [SWEEP_ROUNDS]]     (SWEEP_ROUNDS 0: the shortcut alone, for profiling)

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/graphics/Region.h"

namespace {

// Transparent pixels of a picture: those outside a rounded rectangle inset in it.
std::vector<TPoint> ClearPixels(int width, int height, int inset, int radius) {
  std::vector<TPoint> clear;
  const int l = inset, t = inset, r = width - inset, b = height - inset;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      bool inside = x >= l && x < r && y >= t && y < b;
      // Distance of the pixel's centre from the nearest corner circle's centre.
      const double cx = std::clamp(x + 0.5, double(l + radius), double(r - radius));
      const double cy = std::clamp(y + 0.5, double(t + radius), double(b - radius));
      if (inside && std::hypot(x + 0.5 - cx, y + 0.5 - cy) > radius) inside = false;
      if (!inside) clear.push_back({x, y});
    }
  return clear;
}

struct Picture {
  TRect place;               // where on the window
  std::vector<TPoint> clear;  // its transparent pixels, picture coordinates
};

// The window as the launcher lays it out.
struct Layout {
  std::vector<TRect> pieces;
  std::vector<Picture> pictures;
  size_t xors = 0;
};

Layout MakeLayout() {
  Layout layout;
  // The frame: a body, a title strip, side panels and the button rows.
  layout.pieces = {Rect(0, 24, 900, 620),  Rect(40, 0, 860, 24),   Rect(0, 620, 900, 645), Rect(20, 4, 40, 24),
                   Rect(860, 4, 880, 24),  Rect(10, 560, 222, 612), Rect(232, 560, 444, 612), Rect(456, 560, 668, 612),
                   Rect(678, 560, 890, 612), Rect(10, 500, 222, 552), Rect(678, 500, 890, 552), Rect(800, 8, 896, 39)};
  const std::vector<TPoint> button = ClearPixels(212, 52, 6, 20);
  const std::vector<TPoint> round = ClearPixels(31, 31, 2, 13);
  layout.pictures.push_back({Rect(0, 0, 900, 645), ClearPixels(900, 645, 0, 48)});
  for (const TRect& at : {Rect(10, 560, 222, 612), Rect(232, 560, 444, 612), Rect(456, 560, 668, 612),
                          Rect(678, 560, 890, 612), Rect(10, 500, 222, 552), Rect(678, 500, 890, 552)})
    layout.pictures.push_back({at, button});
  for (int i = 0; i < 4; ++i) layout.pictures.push_back({Bounds(800 + 24 * i - 24 * (i / 2) * 2, 8, 31, 31), round});
  for (const Picture& p : layout.pictures) layout.xors += p.clear.size();
  return layout;
}

using Combine = int (*)(HRGN, HRGN, HRGN, int);

// One build of the window's region; returns it (the caller deletes it).
HRGN Build(const Layout& layout, Combine combine) {
  HRGN region = CreateRectRgn(0, 0, 0, 0);
  for (const TRect& r : layout.pieces) {
    HRGN piece = CreateRectRgn(r.Left, r.Top, r.Right, r.Bottom);
    combine(region, region, piece, RGN_OR);
    DeleteObject(piece);
  }
  for (const Picture& p : layout.pictures)
    for (const TPoint& c : p.clear) {
      const int x = p.place.Left + c.X, y = p.place.Top + c.Y;
      HRGN pixel = CreateRectRgn(x, y, x + 1, y + 1);
      combine(region, region, pixel, RGN_XOR);
      DeleteObject(pixel);
    }
  return region;
}

// The best of `rounds` builds, in milliseconds.
double Time(const Layout& layout, Combine combine, int rounds, std::vector<TRect>* result) {
  double best = 1e300;
  for (int i = 0; i < rounds; ++i) {
    const auto start = std::chrono::steady_clock::now();
    HRGN region = Build(layout, combine);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    best = std::min(best, ms);
    if (result) *result = RegionRectangles(region);
    DeleteObject(region);
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
  const int sweepRounds = argc > 2 ? std::max(0, std::atoi(argv[2])) : std::max(1, rounds / 10);
  const Layout layout = MakeLayout();
  std::vector<TRect> fast, swept;
  const double fastMs = Time(layout, CombineRgn, rounds, &fast);
  std::printf("window region 900 x 645: %zu rectangles unioned, %zu 1 x 1 exclusive ors, %zu rectangles result\n",
              layout.pieces.size(), layout.xors, fast.size());
  std::printf("  one-rectangle shortcut: %8.2f ms per build (best of %d)\n", fastMs, rounds);
  if (sweepRounds == 0) return 0;
  const double sweepMs = Time(layout, CombineRgnBySweep, sweepRounds, &swept);
  std::printf("  general sweep each step: %8.2f ms per build (best of %d)\n", sweepMs, sweepRounds);
  std::printf("  shortcut is %.0f times faster; results %s\n", sweepMs / fastMs, fast == swept ? "equal" : "DIFFER");
  return fast == swept ? 0 : 1;
}
