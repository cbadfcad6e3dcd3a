// A progress bar's setters redraw only what moved, and copy to the window only what changed when
// nothing else wrote there since. These tests hold that to the plain way (every layer composed
// again and the whole bar copied on every change) through random runs of every kind of change,
// and show that an unchanged bar sends nothing to the screen.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>

#include "controls/ALProgressBar.h"
#include "forms/FormsTestSupport.h"
#include "platform/forms/Image.h"

namespace {

__extension__ typedef unsigned __int128 Wide;

// The bar painted the plain way: each setter composes every layer over what its buffer holds and
// copies the whole buffer onto the window.
class PlainBar : public TGraphicControl {
public:
  explicit PlainBar(TComponent* owner) : TGraphicControl(owner) {
    SetWidth(200);
    SetHeight(20);
    buffer_.SetPixelFormat(pf24bit);
  }

  TPngImage bar, background, peak, decoration;
  int peakX = 0, peakY = 0, decorX = 0, decorY = 0;
  int64_t position = 0, min = 0, max = 100;
  TProgressDirection direction = pdLeftToRight;

  void SetBackground(const TPngImage* v) {
    background.Assign(v);
    background.RemoveTransparency();
    SetWidth(background.Width());
    SetHeight(background.Height());
    Paint();
  }
  void SetBar(const TPngImage* v) {
    bar.Assign(v);
    bar.RemoveTransparency();
    Paint();
  }
  void Set(const std::function<void(PlainBar&)>& change) {
    change(*this);
    Paint();
  }

  void Paint() override {
    const int W = Width(), H = Height();
    buffer_.SetSize(W, H);
    TCanvas* b = buffer_.Canvas();
    b->StretchDraw(Rect(0, 0, background.Width(), background.Height()), &background);
    if (position > min && max > min) {
      const bool horizontal = direction == pdLeftToRight || direction == pdRightToLeft;
      const int extent = horizontal ? W : H;
      const uint64_t done = static_cast<uint64_t>(position) - static_cast<uint64_t>(min);
      const uint64_t range = static_cast<uint64_t>(max) - static_cast<uint64_t>(min);
      const int w = done >= range ? extent : static_cast<int>(static_cast<Wide>(done) * static_cast<unsigned>(extent) / range);
      const int pW = peak.Width(), pH = peak.Height();
      TRect fill, p;
      if (horizontal) {
        fill = direction == pdLeftToRight ? Rect(0, 0, w, H) : Rect(W - w, 0, W, H);
        const int cx = (direction == pdLeftToRight ? w : W - w) + peakX;
        p = Rect(cx - pW / 2, (H - pH) / 2 + peakY, cx + pW / 2, (H + pH) / 2 + peakY);
      } else {
        fill = direction == pdTopToBottom ? Rect(0, 0, W, w) : Rect(0, H - w, W, H);
        const int cy = (direction == pdTopToBottom ? w : H - w) + peakY;
        p = Rect((W - pW) / 2 + peakX, cy - pH / 2, (W + pW) / 2 + peakX, cy + pH / 2);
      }
      b->CopyRect(fill, bar.Canvas(), fill);
      if (!peak.Empty() && position < max) b->StretchDraw(p, &peak);
    }
    if (!decoration.Empty())
      b->StretchDraw(Rect(decorX, decorY, decorX + decoration.Width(), decorY + decoration.Height()), &decoration);
    Canvas()->CopyRect(Rect(0, 0, W, H), b, Rect(0, 0, W, H));
  }

private:
  TBitmap buffer_;
};

// A picture of random colours; with alpha, runs of clear, opaque and partial pixels.
std::unique_ptr<TPngImage> RandomPng(std::mt19937& random, int w, int h, bool alpha) {
  auto png = std::make_unique<TPngImage>();
  png->CreateBlank(alpha ? COLOR_RGBALPHA : COLOR_RGB, 8, w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* c = png->Scanline(y) + x * 3;
      for (int k = 0; k < 3; ++k) c[k] = static_cast<uint8_t>(random());
      if (alpha) {
        const int band = (x / 3 + y) % 3;
        png->AlphaScanline(y)[x] = band == 0 ? 0 : band == 1 ? 255 : static_cast<uint8_t>(random());
      }
    }
  return png;
}

// The same scene twice: a window with a see-through picture under the bar, the bar, and a picture
// over part of the bar.
template <class Bar>
struct Scene {
  std::unique_ptr<TPanel> window = Window(90, 40, RGB(10, 20, 30));
  TImage under{nullptr};
  Bar bar{nullptr};
  TImage over{nullptr};

  explicit Scene(uint32_t seed) {
    std::mt19937 random(seed);
    under.SetBounds(0, 0, 90, 40);
    under.SetParent(window.get());
    under.Picture()->Assign(RandomPng(random, 90, 40, true).get());
    bar.SetParent(window.get());
    bar.SetLeft(7);
    bar.SetTop(9);
    over.SetBounds(50, 14, 12, 30);
    over.SetParent(window.get());
    over.Picture()->Assign(RandomPng(random, 12, 30, true).get());
  }
};

bool SameWindows(TPanel& a, TPanel& b, std::string& where) {
  for (int y = 0; y < a.Height(); ++y)
    for (int x = 0; x < a.Width(); ++x)
      if (a.Surface()->Pixel(x, y) != b.Surface()->Pixel(x, y)) {
        where = std::to_string(x) + "," + std::to_string(y);
        return false;
      }
  return true;
}

}  // namespace

// Long random runs of every setter, with the window's own repaints, scribbles by others on the
// window, the bar hidden, shown and moved, the picture above repainting itself, and backgrounds
// that do not cover the bar or let earlier paints show through: after every step the window is
// exactly as the plain way leaves it.
TEST(ALProgressBarRepaint, EveryStepLeavesTheWindowAsThePlainWayDoes) {
  for (uint32_t run = 0; run < 6; ++run) {
    Scene<TALProgressBar> fast(run);
    Scene<PlainBar> plain(run);
    std::mt19937 random(1000 + run);
    // Pictures first, so that most steps find a bar whose background covers it.
    auto background = RandomPng(random, 60, 14, false), fill = RandomPng(random, 60, 14, false);
    auto peak = RandomPng(random, 6, 10, true), decoration = RandomPng(random, 60, 14, true);
    fast.bar.SetBackground(background.get());
    fast.bar.SetBar(fill.get());
    fast.bar.SetPeak(peak.get());
    fast.bar.SetDecoration(decoration.get());
    plain.bar.SetBackground(background.get());
    plain.bar.SetBar(fill.get());
    plain.bar.Set([&](PlainBar& b) { b.peak.Assign(peak.get()); });
    plain.bar.Set([&](PlainBar& b) { b.decoration.Assign(decoration.get()); });
    int64_t position = 0;
    for (int step = 0; step < 400; ++step) {
      const int op = static_cast<int>(random() % 100);
      std::string what;
      if (op < 45) {
        // Mostly small steps, as downloads go, sometimes a jump, at times outside the range.
        position += random() % 4 == 0 ? static_cast<int64_t>(random() % 300) - 150 : static_cast<int64_t>(random() % 7);
        what = "SetPosition " + std::to_string(position);
        fast.bar.SetPosition(position);
        plain.bar.Set([&](PlainBar& b) { b.position = position; });
      } else if (op < 50) {
        const int64_t v = static_cast<int64_t>(random() % 200) - 50;
        const bool isMin = random() % 2;
        what = (isMin ? "SetMin " : "SetMax ") + std::to_string(v);
        if (isMin) {
          fast.bar.SetMin(v);
          plain.bar.Set([&](PlainBar& b) { b.min = v; });
        } else {
          fast.bar.SetMax(v);
          plain.bar.Set([&](PlainBar& b) { b.max = v; });
        }
      } else if (op < 56) {
        const auto d = static_cast<TProgressDirection>(random() % 4);
        what = "SetProgressDirection " + std::to_string(d);
        fast.bar.SetProgressDirection(d);
        plain.bar.Set([&](PlainBar& b) { b.direction = d; });
      } else if (op < 59) {
        const int x = static_cast<int>(random() % 41) - 20, y = static_cast<int>(random() % 7) - 3;
        what = "peak offsets";
        fast.bar.SetPeakX(x);
        fast.bar.SetPeakY(y);
        plain.bar.Set([&](PlainBar& b) { b.peakX = x; });
        plain.bar.Set([&](PlainBar& b) { b.peakY = y; });
      } else if (op < 61) {
        const int x = static_cast<int>(random() % 9) - 4, y = static_cast<int>(random() % 5) - 2;
        what = "decoration offsets";
        fast.bar.SetDecorX(x);
        fast.bar.SetDecorY(y);
        plain.bar.Set([&](PlainBar& b) { b.decorX = x; });
        plain.bar.Set([&](PlainBar& b) { b.decorY = y; });
      } else if (op < 63) {
        // Odd sizes are drawn one pixel smaller, so scaled; an empty picture takes the peak away.
        auto p = RandomPng(random, 1 + static_cast<int>(random() % 9), 1 + static_cast<int>(random() % 16), true);
        if (random() % 3 == 0) p->CreateBlank(COLOR_RGB, 8, 0, 0);
        what = "SetPeak";
        fast.bar.SetPeak(p.get());
        plain.bar.Set([&](PlainBar& b) { b.peak.Assign(p.get()); });
      } else if (op < 65) {
        auto p = RandomPng(random, 10 + static_cast<int>(random() % 60), 4 + static_cast<int>(random() % 16), true);
        what = "SetDecoration";
        fast.bar.SetDecoration(p.get());
        plain.bar.Set([&](PlainBar& b) { b.decoration.Assign(p.get()); });
      } else if (op < 68) {
        // Smaller than the bar, larger, or the same size; opaque by the setter.
        auto p = RandomPng(random, 30 + static_cast<int>(random() % 40), 8 + static_cast<int>(random() % 12), random() % 2);
        what = "SetBackground";
        fast.bar.SetBackground(p.get());
        plain.bar.SetBackground(p.get());
      } else if (op < 70) {
        auto p = RandomPng(random, 30 + static_cast<int>(random() % 40), 8 + static_cast<int>(random() % 12), false);
        what = "SetBar";
        fast.bar.SetBar(p.get());
        plain.bar.SetBar(p.get());
      } else if (op < 72) {
        // Read straight in, as a layout does: transparency kept, so earlier paints show through.
        auto p = RandomPng(random, fast.bar.Width(), fast.bar.Height(), true);
        what = "background read straight in";
        fast.bar.Background->Assign(p.get());
        fast.bar.Invalidate();
        plain.bar.background.Assign(p.get());
        plain.bar.Invalidate();
      } else if (op < 80) {
        const TRect r = Bounds(static_cast<int>(random() % 90), static_cast<int>(random() % 40),
                               1 + static_cast<int>(random() % 30), 1 + static_cast<int>(random() % 12));
        const TColor c = static_cast<TColor>(random() & 0xFFFFFF);
        what = "scribble";
        for (TPanel* w : {fast.window.get(), plain.window.get()}) {
          TCanvas screen(w->Surface());
          screen.Brush()->SetColor(c);
          screen.FillRect(r);
        }
      } else if (op < 86) {
        const TRect r = Bounds(static_cast<int>(random() % 90), static_cast<int>(random() % 40),
                               1 + static_cast<int>(random() % 40), 1 + static_cast<int>(random() % 20));
        what = "window repaint";
        fast.window->RepaintRect(r);
        plain.window->RepaintRect(r);
      } else if (op < 90) {
        what = "picture above repainted";
        fast.over.Invalidate();
        plain.over.Invalidate();
      } else if (op < 95) {
        // Changed while hidden, then shown again.
        position += static_cast<int64_t>(random() % 20) - 10;
        what = "hidden, SetPosition " + std::to_string(position) + ", shown";
        fast.bar.SetVisible(false);
        plain.bar.SetVisible(false);
        fast.bar.SetPosition(position);
        plain.bar.Set([&](PlainBar& b) { b.position = position; });
        fast.bar.SetVisible(true);
        plain.bar.SetVisible(true);
      } else {
        // Sometimes sized too, as a layout may: a background smaller than the bar leaves earlier
        // paints showing around it.
        const int x = static_cast<int>(random() % 30) - 5, y = static_cast<int>(random() % 30) - 5;
        const bool sized = random() % 2;
        const int w = sized ? 20 + static_cast<int>(random() % 60) : fast.bar.Width();
        const int h = sized ? 5 + static_cast<int>(random() % 20) : fast.bar.Height();
        what = sized ? "moved and sized" : "moved";
        fast.bar.SetBounds(x, y, w, h);
        plain.bar.SetBounds(x, y, w, h);
      }
      std::string where;
      ASSERT_TRUE(SameWindows(*fast.window, *plain.window, where))
          << "run " << run << " step " << step << " (" << what << ") differs at " << where;
    }
  }
}

// A setter that leaves the bar's pixels as they are sends nothing to the screen; one that moves the
// fill by a column sends only the columns the fill and the peak moved over. Anything written over
// the bar meanwhile is painted over again, changed or not.
TEST(ALProgressBarRepaint, OnlyWhatChangedIsWrittenAndWritesByOthersAreMended) {
  std::mt19937 random(7);
  auto window = Window(200, 30);
  TALProgressBar bar(nullptr);
  bar.SetParent(window.get());
  bar.SetBounds(10, 5, 100, 20);
  bar.SetBackground(RandomPng(random, 100, 20, false).get());
  bar.SetBar(RandomPng(random, 100, 20, false).get());
  bar.SetPeak(RandomPng(random, 8, 20, true).get());
  bar.SetDecoration(RandomPng(random, 100, 20, true).get());
  bar.SetMax(1000);
  bar.SetPosition(500);  // 50 columns
  TPixelBuffer& surface = *window->Surface();
  const TPixelBuffer at500 = surface;
  surface.TakeDirty();

  for (int64_t same : {500, 501, 509}) {
    bar.SetPosition(same);
    EXPECT_TRUE(surface.TakeDirty().IsEmpty()) << same;
  }
  bar.SetPosition(510);  // 51 columns: the fill's new column and both places of the 8-wide peak
  const TRect sent = surface.TakeDirty();
  EXPECT_EQ(sent, Rect(10 + 46, 5, 10 + 55, 25));
  bar.SetPosition(500);
  EXPECT_EQ(surface.TakeDirty(), sent);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 200; ++x) ASSERT_EQ(surface.Pixel(x, y), at500.Pixel(x, y)) << x << "," << y;

  // Scribbles inside the bar, unchanged and changed setters after them: the bar is whole again.
  // The window may repaint part of the bar in between, which leaves the scribble elsewhere.
  struct Case {
    TRect scribble;
    TRect repaint;
    int64_t position;
  };
  const Case cases[] = {{Rect(12, 6, 13, 7), {}, 500},          {Rect(100, 20, 130, 30), {}, 505},
                        {Rect(0, 24, 200, 25), {}, 510},        {Rect(70, 0, 80, 30), {}, 500},
                        {Rect(12, 6, 14, 8), Rect(80, 5, 90, 25), 510},
                        {Rect(12, 6, 14, 8), Rect(80, 5, 90, 25), 500},
                        {Rect(100, 6, 104, 8), Rect(10, 20, 110, 25), 520}};
  for (const Case& c : cases) {
    TCanvas screen(&surface);
    screen.Brush()->SetColor(clWhite);
    screen.FillRect(c.scribble);
    if (!c.repaint.IsEmpty()) window->RepaintRect(c.repaint);
    bar.SetPosition(c.position);
    bar.SetPosition(500);
    for (int y = 5; y < 25; ++y)
      for (int x = 10; x < 110; ++x)
        ASSERT_EQ(surface.Pixel(x, y), at500.Pixel(x, y)) << "after scribble at " << c.scribble.Left << ": " << x << "," << y;
  }
}
