#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>

#include "forms/FormsTestSupport.h"
#include "controls/ALProgressBar.h"

namespace {

constexpr TColor kBack = clBlue;
constexpr TColor kFill = clRed;
constexpr TColor kPeak = clLime;
constexpr TColor kDecor = clYellow;
constexpr TColor kWindow = clBlack;

// Reads the protected off-screen buffer.
struct ProbeBar : TALProgressBar {
  using TALProgressBar::TALProgressBar;
  using TALProgressBar::FBuffer;
};

// A bar on a window of its own size, with solid background and bar pictures.
struct BarOnWindow {
  BarOnWindow(int w, int h) : window(Window(w, h, kWindow)), bar(nullptr) {
    bar.SetParent(window.get());
    bar.SetBackground(SolidPng(w, h, kBack).get());
    bar.SetBar(SolidPng(w, h, kFill).get());
  }
  // Checks every pixel of the window against the colour expected at it.
  void ExpectPixels(const std::function<TColor(int, int)>& expected, const std::string& label) {
    for (int y = 0; y < window->Height(); ++y)
      for (int x = 0; x < window->Width(); ++x)
        ASSERT_EQ(At(*window, x, y), expected(x, y)) << label << " at " << x << "," << y;
  }
  std::unique_ptr<TPanel> window;
  TALProgressBar bar;
};

bool inside(const TRect& r, int x, int y) { return r.Contains(Point(x, y)); }

// Peak over fill over background.
std::function<TColor(int, int)> layers(TRect fill, TRect peak) {
  return [=](int x, int y) { return inside(peak, x, y) ? kPeak : inside(fill, x, y) ? kFill : kBack; };
}

}  // namespace

TEST(ALProgressBar, ANewBarHasTheDocumentedStateAndPaintsNothing) {
  ProbeBar bar(nullptr);
  EXPECT_EQ(bar.Width(), 200);
  EXPECT_EQ(bar.Height(), 20);
  EXPECT_EQ(bar.Min, 0);
  EXPECT_EQ(bar.Max, 100);
  EXPECT_EQ(bar.Position, 0);
  EXPECT_EQ(bar.Direction, pdLeftToRight);
  EXPECT_EQ(bar.FBuffer->PixelFormat(), pf24bit);
  for (const TPngImage* p : {bar.Bar, bar.Background, bar.Peak, bar.Decoration}) {
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(p->Empty());
  }
  // At Position == Min the fill step does not run, so the bar picture shows nowhere.
  auto window = Window(200, 20, kWindow);
  bar.SetParent(window.get());
  bar.SetBar(SolidPng(200, 20, kFill).get());
  for (int x = 0; x < 200; ++x) ASSERT_NE(At(*window, x, 10), kFill) << x;
  bar.SetPosition(1);
  EXPECT_EQ(At(*window, 1, 10), kFill);
}

// 478 x 28, range 0..100, a 112 x 28 peak shifted 33 pixels left.
TEST(ALProgressBar, WorkedExampleFillsAndPlacesThePeak) {
  struct Case {
    int64_t position;
    bool withPeak;
    TRect fill;
    TRect peak;  // empty when none is drawn
  };
  const Case cases[] = {
      {1, false, Rect(0, 0, 4, 28), {}},
      {50, false, Rect(0, 0, 239, 28), {}},
      {99, false, Rect(0, 0, 473, 28), {}},
      {100, false, Rect(0, 0, 478, 28), {}},
      {1, true, Rect(0, 0, 4, 28), Rect(-85, 0, 27, 28)},
      {50, true, Rect(0, 0, 239, 28), Rect(150, 0, 262, 28)},
      {99, true, Rect(0, 0, 473, 28), Rect(384, 0, 496, 28)},
      {100, true, Rect(0, 0, 478, 28), {}},
  };
  for (const Case& c : cases) {
    BarOnWindow t(478, 28);
    if (c.withPeak) t.bar.SetPeak(SolidPng(112, 28, kPeak).get());
    t.bar.SetPeakX(-33);
    t.bar.SetPosition(c.position);
    EXPECT_EQ(t.bar.Position, c.position);
    t.ExpectPixels(layers(c.fill, c.peak), "position " + std::to_string(c.position) + (c.withPeak ? " with peak" : ""));
  }
}

// 40 x 20 at 25 %: 10 columns or 5 rows. A 4 x 4 peak shifted by (1, 2); odd sides lose a pixel.
TEST(ALProgressBar, EachDirectionFillsFromItsSideWithThePeakOnTheEdge) {
  struct Case {
    TProgressDirection direction;
    int peakW, peakH;
    TRect fill;
    TRect peak;
  };
  const Case cases[] = {
      {pdLeftToRight, 4, 4, Rect(0, 0, 10, 20), Rect(9, 10, 13, 14)},
      {pdRightToLeft, 4, 4, Rect(30, 0, 40, 20), Rect(29, 10, 33, 14)},
      {pdTopToBottom, 4, 4, Rect(0, 0, 40, 5), Rect(19, 5, 23, 9)},
      {pdBottomToTop, 4, 4, Rect(0, 15, 40, 20), Rect(19, 15, 23, 19)},
      // Width 5: cx 11, half-widths 2, so columns 9..12 only.
      {pdLeftToRight, 5, 4, Rect(0, 0, 10, 20), Rect(9, 10, 13, 14)},
      {pdRightToLeft, 5, 4, Rect(30, 0, 40, 20), Rect(29, 10, 33, 14)},
      // Height 5 vertically: cy 7, rows 5..8 only.
      {pdTopToBottom, 4, 5, Rect(0, 0, 40, 5), Rect(19, 5, 23, 9)},
      {pdBottomToTop, 4, 5, Rect(0, 15, 40, 20), Rect(19, 15, 23, 19)},
  };
  for (const Case& c : cases) {
    BarOnWindow t(40, 20);
    t.bar.SetPeak(SolidPng(c.peakW, c.peakH, kPeak).get());
    t.bar.SetPeakX(1);
    t.bar.SetPeakY(2);
    t.bar.SetProgressDirection(c.direction);
    t.bar.SetPosition(25);
    t.ExpectPixels(layers(c.fill, c.peak), "direction " + std::to_string(c.direction) + " peak " +
                                               std::to_string(c.peakW) + "x" + std::to_string(c.peakH));
  }
}

// Nothing orders or clamps the range; painting copes with every combination.
TEST(ALProgressBar, RangesAndPositionsOfEveryKind) {
  constexpr int64_t kLow = std::numeric_limits<int64_t>::min();
  constexpr int64_t kHigh = std::numeric_limits<int64_t>::max();
  struct Case {
    int64_t min, max, position;
    int fillColumns;
    bool peak;
  };
  const Case cases[] = {
      {0, 100, 0, 0, false},            // at Min: nothing
      {0, 100, -5, 0, false},           // below Min
      {0, 100, 1, 0, true},             // 0.4 of a column: none filled, but the peak shows
      {0, 100, 150, 40, false},         // beyond Max: full, no peak
      {0, 1, kHigh, 40, false},         // far beyond a tiny range
      {0, 0, 50, 0, false},             // empty range
      {10, 5, 7, 0, false},             // Max below Min
      {10, 5, 100, 0, false},
      {-100, 0, -50, 20, true},         // negative values
      {-100, -20, -60, 20, true},
      {0, int64_t{1} << 40, int64_t{1} << 39, 20, true},  // byte counts far beyond 32 bits
      {kLow, kHigh, 0, 20, true},       // the widest range there is
      {kLow, kHigh, kHigh - 1, 39, true},
  };
  for (const Case& c : cases) {
    BarOnWindow t(40, 20);
    t.bar.SetPeak(SolidPng(2, 20, kPeak).get());
    t.bar.SetMin(c.min);
    t.bar.SetMax(c.max);
    t.bar.SetPosition(c.position);
    EXPECT_EQ(t.bar.Min, c.min);
    EXPECT_EQ(t.bar.Max, c.max);
    EXPECT_EQ(t.bar.Position, c.position);
    const TRect peak = c.peak ? Rect(c.fillColumns - 1, 0, c.fillColumns + 1, 20) : TRect{};
    t.ExpectPixels(layers(Rect(0, 0, c.fillColumns, 20), peak), "range " + std::to_string(c.min) + ".." +
                                                                    std::to_string(c.max) + " at " +
                                                                    std::to_string(c.position));
  }
}

TEST(ALProgressBar, TheDecorationIsDrawnAtItsOffsetsOverEverything) {
  for (int64_t position : {0, 50, 100}) {
    BarOnWindow t(40, 20);
    t.bar.SetPeak(SolidPng(40, 20, kPeak).get());
    t.bar.SetDecoration(SolidPng(6, 4, kDecor).get());
    t.bar.SetDecorX(3);
    t.bar.SetDecorY(5);
    t.bar.SetPosition(position);
    const TRect decor = Rect(3, 5, 9, 9);
    const int w = static_cast<int>(position * 40 / 100);
    const TRect peak = position > 0 && position < 100 ? Rect(w - 20, 0, w + 20, 20) : TRect{};
    const auto under = layers(Rect(0, 0, w, 20), peak);
    t.ExpectPixels([&](int x, int y) { return inside(decor, x, y) ? kDecor : under(x, y); },
                   "position " + std::to_string(position));
  }
}

TEST(ALProgressBar, TransparencyIsDroppedFromBackgroundAndBarButKeptForPeakAndDecoration) {
  auto window = Window(40, 20, kWindow);
  TALProgressBar bar(nullptr);
  bar.SetParent(window.get());
  // Fully transparent pictures: the background and the bar still show, the others vanish.
  bar.SetBackground(SolidPng(40, 20, kBack, 0).get());
  bar.SetBar(SolidPng(40, 20, kFill, 0).get());
  bar.SetPeak(SolidPng(4, 20, kPeak, 0).get());
  bar.SetDecoration(SolidPng(40, 20, kDecor, 0).get());
  bar.SetPosition(50);
  EXPECT_EQ(bar.Background->TransparencyMode(), ptmNone);
  EXPECT_EQ(bar.Bar->TransparencyMode(), ptmNone);
  EXPECT_EQ(bar.Peak->TransparencyMode(), ptmPartial);
  EXPECT_EQ(bar.Decoration->TransparencyMode(), ptmPartial);
  EXPECT_EQ(At(*window, 5, 10), kFill);
  // Both sides of the fill edge under the invisible peak (columns 18..21).
  EXPECT_EQ(At(*window, 19, 10), kFill);
  EXPECT_EQ(At(*window, 20, 10), kBack);
  EXPECT_EQ(At(*window, 35, 10), kBack);
}

TEST(ALProgressBar, SetBackgroundSizesTheBarToThePictureAndSetBarDoesNot) {
  auto window = Window(60, 30, kWindow);
  TALProgressBar bar(nullptr);
  bar.SetParent(window.get());
  bar.SetBackground(SolidPng(30, 10, kBack).get());
  EXPECT_EQ(bar.Width(), 30);
  EXPECT_EQ(bar.Height(), 10);
  bar.SetBar(SolidPng(50, 25, kFill).get());
  EXPECT_EQ(bar.Width(), 30);
  EXPECT_EQ(bar.Height(), 10);
  bar.SetPosition(50);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 60; ++x) {
      const TColor expected = y >= 10 || x >= 30 ? kWindow : x < 15 ? kFill : kBack;
      ASSERT_EQ(At(*window, x, y), expected) << x << "," << y;
    }
}

TEST(ALProgressBar, ABarWithoutParentPaintsNothingButKeepsItsState) {
  TALProgressBar bar(nullptr);
  bar.SetBackground(SolidPng(40, 20, kBack).get());
  bar.SetBar(SolidPng(40, 20, kFill).get());
  bar.SetMax(int64_t{1} << 33);
  bar.SetPosition(int64_t{1} << 32);
  EXPECT_EQ(bar.Canvas()->Target(), nullptr);
  EXPECT_EQ(bar.Max, int64_t{1} << 33);
  EXPECT_EQ(bar.Position, int64_t{1} << 32);

  auto window = Window(40, 20, kWindow);
  bar.SetParent(window.get());
  EXPECT_EQ(At(*window, 19, 10), kFill);
  EXPECT_EQ(At(*window, 20, 10), kBack);
}

// Each setter paints before it returns, over whatever was on the window.
TEST(ALProgressBar, EverySetterRepaintsAtOnce) {
  BarOnWindow t(40, 20);
  t.bar.SetPeak(SolidPng(2, 2, kPeak).get());
  const std::function<void()> setters[] = {
      [&] { t.bar.SetPosition(30); },  [&] { t.bar.SetMin(-10); },   [&] { t.bar.SetMax(50); },
      [&] { t.bar.SetPeakX(3); },      [&] { t.bar.SetPeakY(-4); },  [&] { t.bar.SetDecorX(7); },
      [&] { t.bar.SetDecorY(2); },     [&] { t.bar.SetProgressDirection(pdRightToLeft); },
      [&] { t.bar.SetDecoration(SolidPng(1, 1, kDecor).get()); },
      [&] { t.bar.SetPeak(SolidPng(2, 2, kPeak).get()); },
      [&] { t.bar.SetBar(SolidPng(40, 20, kFill).get()); },
  };
  for (size_t i = 0; i < std::size(setters); ++i) {
    // Scribble over the bar's area, then let the setter paint.
    TCanvas screen(t.window->Surface());
    screen.Brush()->SetColor(clWhite);
    screen.FillRect(Rect(0, 0, 40, 20));
    setters[i]();
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < 40; ++x) ASSERT_NE(At(*t.window, x, y), clWhite) << "setter " << i << " at " << x << "," << y;
  }
}
