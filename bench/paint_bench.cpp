// What one progress update costs the main thread, headless: the launcher's scene (a 900 x 645
// window whose background picture has per-pixel alpha, the 478 x 28 total bar with an opaque
// background and bar and a peak and decoration with alpha, two transparent status labels), timed
// per SetPosition and per caption change, with the pieces they are made of. Prints figures and a
// hash of the window's pixels, so two builds can be seen to paint the same.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "controls/ALProgressBar.h"
#include "platform/forms/Image.h"
#include "platform/forms/Label.h"
#include "platform/forms/Panel.h"
#include "platform/graphics/PngImage.h"

namespace {

using Clock = std::chrono::steady_clock;

double UsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

// Microseconds per call of `call(i)` for i in 0 .. calls-1, the best of three rounds: the machine
// may be busy with other work, which only ever adds time.
template <class Call>
double Best(int calls, Call call) {
  double best = 1e300;
  for (int round = 0; round < 3; ++round) {
    const auto start = Clock::now();
    for (int i = 0; i < calls; ++i) call(i);
    best = std::min(best, UsSince(start) / calls);
  }
  return best;
}

// A small fixed generator, so every run paints the same pixels.
struct Lcg {
  uint64_t state = 0x9E3779B97F4A7C15ull;
  uint32_t Next() {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<uint32_t>(state >> 33);
  }
};

// A picture with a colour gradient and, where alpha is given, the alpha each pixel gets.
template <class Alpha>
std::unique_ptr<TPngImage> Picture(int w, int h, bool withAlpha, Alpha alpha, int seed) {
  auto png = std::make_unique<TPngImage>();
  png->CreateBlank(withAlpha ? COLOR_RGBALPHA : COLOR_RGB, 8, w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = png->Scanline(y) + x * 3;
      p[0] = static_cast<uint8_t>(x * 7 + seed);
      p[1] = static_cast<uint8_t>(y * 5 + x + seed * 3);
      p[2] = static_cast<uint8_t>((x ^ y) + seed * 11);
      if (withAlpha) png->AlphaScanline(y)[x] = static_cast<uint8_t>(alpha(x, y));
    }
  return png;
}

uint64_t Hash(const TPixelBuffer& s) {
  uint64_t h = 1469598103934665603ull;
  for (int y = 0; y < s.Height(); ++y)
    for (int x = 0; x < s.Width(); ++x) h = (h ^ s.Pixel(x, y)) * 1099511628211ull;
  return h;
}

struct Scene {
  TPanel window{nullptr};
  TImage background{nullptr};
  TALProgressBar bar{nullptr};
  TLabel amount{nullptr};
  TLabel status{nullptr};

  Scene() {
    window.SetBounds(0, 0, 900, 645);
    window.SetColor(clBtnFace);
    background.SetParent(&window);
    background.SetAutoSize(true);
    // Art with a soft, partly see-through border, opaque inside but for a few round holes, as a
    // shaped window's picture.
    background.Picture()->Assign(Picture(900, 645, true, [](int x, int y) {
      const int edge = std::min({x, y, 899 - x, 644 - y});
      const int hx = x % 150 - 75, hy = y % 160 - 80;
      return edge < 40 ? edge * 6 : hx * hx + hy * hy < 300 ? 0 : 255;
    }, 1).get());
    bar.SetParent(&window);
    bar.SetBounds(97, 481, 478, 28);
    bar.SetBackground(Picture(478, 28, false, [](int, int) { return 255; }, 2).get());
    bar.SetBar(Picture(478, 28, false, [](int, int) { return 255; }, 3).get());
    bar.SetPeak(Picture(112, 28, true, [](int x, int) { return x < 56 ? x * 4 : (111 - x) * 4; }, 4).get());
    // A frame: opaque rim, soft inner edge, clear middle.
    bar.SetDecoration(Picture(478, 28, true, [](int x, int y) {
      const int edge = std::min({x, y, 477 - x, 27 - y});
      return edge < 2 ? 255 : edge < 5 ? 255 - edge * 40 : 0;
    }, 5).get());
    bar.SetPeakX(-33);
    bar.SetMin(0);
    bar.SetMax(100000);
    for (TLabel* l : {&amount, &status}) {
      l->SetParent(&window);
      l->SetTransparent(true);
      l->Font()->SetName(u"Liberation Serif");
      l->Font()->SetColor(RGB(0xB5, 0xBC, 0xBD));
    }
    amount.SetBounds(354, 463, 206, 18);
    amount.SetAlignment(taRightJustify);
    amount.Font()->SetHeight(-13);
    status.SetBounds(109, 507, 451, 18);
    status.Font()->SetHeight(-15);
  }
};

// A 52-character status line that differs from call to call.
String StatusLine(int i) {
  const std::string s = "Downloading data/textures/terrain_" + std::to_string(100000 + i) + ".pak (4.2 MB)..";
  return String(s.begin(), s.end());
}

String AmountLine(int i) {
  const std::string s = std::to_string(i / 10) + "." + std::to_string(i % 10) + " MB of 5 012.4 MB";
  return String(s.begin(), s.end());
}

}  // namespace

int main() {
  Scene scene;
  const int calls = 100000;

  // As the engine calls it: position grows a block at a time, so most calls leave the fill as it is.
  auto start = Clock::now();
  for (int i = 1; i <= calls; ++i) scene.bar.SetPosition(i);
  std::printf("bar: SetPosition, growing 1 .. %d over 478 columns: %.3f us per call\n", calls, UsSince(start) / calls);

  // Every call moves the fill (and the peak): the cost of a real repaint of the bar.
  Lcg random;
  const int moves = 5000;
  std::printf("bar: SetPosition, random values (the fill moves every call): %.2f us per call\n",
              Best(moves, [&](int) { scene.bar.SetPosition(static_cast<int64_t>(random.Next() % 100000)); }));
  std::printf("bar: SetPosition, the fill moving 1 column back and forth: %.2f us per call\n",
              Best(moves, [&](int i) { scene.bar.SetPosition(50000 + (i % 2) * 250); }));
  // A full repaint of the bar's area from its parent: window colour, background picture, bar.
  std::printf("bar: Repaint of its area (window, background picture, bar): %.2f us per call\n",
              Best(2000, [&](int) { scene.bar.Repaint(); }));

  // Caption changes: the label's area repainted (window colour, the background picture under it,
  // the bar where it meets the label), then its text drawn from the glyph cache.
  for (int i = 0; i < 100; ++i) scene.status.SetCaption(StatusLine(i));  // glyphs cached
  const int captions = 5000;
  int round = 0;
  std::printf("label: 52-character status caption change (451 x 18): %.2f us per call\n",
              Best(captions, [&](int i) { scene.status.SetCaption(StatusLine(i + captions * (round++ % 2))); }));
  std::printf("label: right-aligned amount caption change (206 x 18): %.2f us per call\n",
              Best(captions, [&](int i) { scene.amount.SetCaption(AmountLine(i + captions * (round++ % 2))); }));

  // The pieces: the area under the status label without text, and the line alone.
  const String kept = scene.status.Caption();
  scene.status.SetCaption(u"");
  const TRect under = scene.status.BoundsRect();
  std::printf("label: of which the area under it (window, picture, bar): %.2f us\n",
              Best(captions, [&](int) { scene.window.RepaintRect(under); }));
  scene.status.SetCaption(kept);
  TPixelBuffer scratch(451, 18, 0xFF202020u);
  TCanvas canvas(&scratch);
  canvas.Font()->Assign(*scene.status.Font());
  const String line = StatusLine(7);
  std::printf("text: TextOut of a 52-character line from the glyph cache: %.2f us\n",
              Best(captions, [&](int) { canvas.TextOut(0, 0, line); }));
  int width = 0;
  std::printf("text: TextWidth of the same line: %.2f us\n",
              Best(captions, [&](int) { width += canvas.TextWidth(line); }));
  std::printf("text: TextOut of a different line each time: %.2f us\n",
              Best(captions, [&](int i) { canvas.TextOut(0, 0, StatusLine(i)); }));

  // The transfers alone, on the window's surface.
  TCanvas onWindow(scene.window.Surface());
  const TPngImage* picture = dynamic_cast<const TPngImage*>(scene.background.Picture()->Graphic());
  std::printf("transfer: 900 x 645 picture with alpha blended onto the window: %.1f us\n",
              Best(50, [&](int) { onWindow.Draw(0, 0, picture); }));
  TBitmap opaque;
  opaque.SetSize(478, 28);
  std::printf("transfer: 478 x 28 opaque bitmap copied onto the window: %.2f us\n",
              Best(captions, [&](int) { onWindow.Draw(97, 481, &opaque); }));
  std::printf("transfer: 478 x 28 picture with alpha blended onto the window: %.2f us\n",
              Best(captions, [&](int) { onWindow.Draw(97, 481, scene.bar.Decoration); }));
  std::printf("transfer: 478 x 28 opaque picture copied onto the window: %.2f us\n",
              Best(captions, [&](int) { onWindow.Draw(97, 481, scene.bar.Background); }));

  // The same end state every build should reach.
  scene.window.Repaint();
  scene.bar.SetPosition(31337);
  scene.status.SetCaption(StatusLine(3));
  scene.amount.SetCaption(AmountLine(42));
  std::printf("pixels: window hash %016llx\n", static_cast<unsigned long long>(Hash(*scene.window.Surface())));
  return 0;
}
