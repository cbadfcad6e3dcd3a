// The forms' pixels on the screen: a change is sent with the next pass of the loop, at most once a
// frame however often the form paints, exposed areas come back from the form's buffer, through
// shared memory and without it.

#include <gtest/gtest.h>

#include <chrono>

#include "X11TestSupport.h"
#include "controls/ALProgressBar.h"
#include "platform/graphics/PngImage.h"
#include "platform/forms/GraphicControl.h"

// Xlib's macros last, after every header they could break.
#include <X11/Xlib.h>

namespace {

using Clock = std::chrono::steady_clock;

// A w x h truecolour picture of one colour.
std::unique_ptr<TPngImage> SolidPng(int w, int h, TColor c) {
  auto png = std::make_unique<TPngImage>();
  png->CreateBlank(COLOR_RGB, 8, w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = png->Scanline(y) + x * 3;
      p[0] = GetBValue(c);
      p[1] = GetGValue(c);
      p[2] = GetRValue(c);
    }
  return png;
}

// A bar of 120 x 8 at (50, 40): dark grey background, green fill.
void SetUpBar(TALProgressBar& bar, TForm& form) {
  bar.SetParent(&form);
  bar.SetBounds(50, 40, 120, 8);
  bar.SetBackground(SolidPng(120, 8, RGB(40, 40, 40)).get());
  bar.SetBar(SolidPng(120, 8, clLime).get());
  bar.SetMin(0);
  bar.SetMax(100000);
  bar.SetPosition(0);
}

// Fills itself with one colour and counts its paints.
class Swatch : public TGraphicControl {
public:
  Swatch(TColor c) : TGraphicControl(nullptr), colour(c) {}
  void Paint() override {
    ++paints;
    Canvas()->Brush()->SetColor(colour);
    Canvas()->FillRect(Rect(0, 0, Width(), Height()));
  }
  TColor colour;
  int paints = 0;
};

}  // namespace

class X11Paint : public ::testing::TestWithParam<bool> {};

TEST_P(X11Paint, ABarChangeIsOnScreenAfterTheNextPassAndAHundredThousandChangesAreOneImage) {
  X11Session x;
  x.System().SetSharedMemoryAllowed(GetParam());
  Display* d = x.Probe();
  auto form = MakeForm(20, 30, 400, 100, clNavy, "painting");
  TALProgressBar bar(nullptr);
  SetUpBar(bar, *form);
  form->Show();
  ASSERT_TRUE(WaitForMapped(d, WindowOf(*form), 3000));
  ASSERT_TRUE(x.PumpUntil([&] { return ScreenPixel(d, 20 + 60, 30 + 44) == 0x282828u; }));
  EXPECT_EQ(ScreenPixel(d, 20 + 10, 30 + 10), 0x000080u);

  // After a quiet frame, one change goes out with the very next pass.
  x.Pump(30);
  bar.SetPosition(50000);
  x.System().ProcessPending();
  x.Sync();
  EXPECT_EQ(ScreenPixel(d, 20 + 50 + 59, 30 + 44), 0x00FF00u);
  EXPECT_EQ(ScreenPixel(d, 20 + 50 + 61, 30 + 44), 0x282828u);

  // 100,000 changes between two passes are one image.
  x.Pump(30);
  const int64_t before = x.System().Counters().ImageRequests;
  for (int64_t i = 1; i <= 100000; ++i) bar.SetPosition(i * 3 / 4);
  x.System().ProcessPending();
  x.Sync();
  EXPECT_EQ(x.System().Counters().ImageRequests - before, 1);
  EXPECT_EQ(ScreenPixel(d, 20 + 50 + 89, 30 + 44), 0x00FF00u);
  EXPECT_EQ(ScreenPixel(d, 20 + 50 + 91, 30 + 44), 0x282828u);
  // A local server takes the pixels through shared memory when that is allowed.
  const TX11Counters& counters = x.System().Counters();
  if (GetParam())
    EXPECT_EQ(counters.SharedImages, counters.ImageRequests);
  else
    EXPECT_EQ(counters.SharedImages, 0);
}

TEST_P(X11Paint, AWindowSendsAtMostOneImagePerFrameWhilePaintingWithoutPause) {
  X11Session x;
  x.System().SetSharedMemoryAllowed(GetParam());
  Display* d = x.Probe();
  auto form = MakeForm(0, 0, 400, 100, clNavy, "busy");
  TALProgressBar bar(nullptr);
  SetUpBar(bar, *form);
  form->Show();
  ASSERT_TRUE(WaitForMapped(d, WindowOf(*form), 3000));
  x.Pump(40);
  const int64_t before = x.System().Counters().ImageRequests;
  const auto start = Clock::now();
  int64_t i = 0;
  while (Clock::now() - start < std::chrono::milliseconds(300)) {
    bar.SetPosition(++i * 10 % 100000);
    x.System().ProcessPending();
  }
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  const int64_t images = x.System().Counters().ImageRequests - before;
  EXPECT_GE(images, 2);
  EXPECT_LE(images, elapsed / 16 + 1) << i << " changes in " << elapsed << " ms";
  // What was held back goes out with the next frame.
  bar.SetPosition(100000);
  x.Pump(40);
  x.Sync();
  EXPECT_EQ(ScreenPixel(d, 50 + 119, 40 + 4), 0x00FF00u);
}

TEST_P(X11Paint, ExposedPartsComeBackFromTheFormsPixelsWithoutARepaint) {
  X11Session x;
  x.System().SetSharedMemoryAllowed(GetParam());
  Display* d = x.Probe();
  auto form = MakeForm(100, 100, 200, 150, clBlack, "exposed");
  Swatch swatch(clFuchsia);
  swatch.SetParent(form.get());
  swatch.SetBounds(20, 20, 100, 100);
  form->Show();
  ASSERT_TRUE(WaitForMapped(d, WindowOf(*form), 3000));
  ASSERT_TRUE(x.PumpUntil([&] { return ScreenPixel(d, 100 + 50, 100 + 50) == 0xFF00FFu; }));
  const int paints = swatch.paints;

  // The window's pixels are lost (another client draws over them); the Expose brings them back.
  ScribbleAndExpose(d, WindowOf(*form), Rect(0, 0, 100, 100), 0x00FFFF);
  ASSERT_EQ(ScreenPixel(d, 100 + 50, 100 + 50), 0x00FFFFu);
  EXPECT_TRUE(x.PumpUntil([&] { return ScreenPixel(d, 100 + 50, 100 + 50) == 0xFF00FFu; }));
  EXPECT_EQ(ScreenPixel(d, 100 + 5, 100 + 5), 0u);
  EXPECT_EQ(ScreenPixel(d, 100 + 99, 100 + 99), 0xFF00FFu);
  EXPECT_EQ(swatch.paints, paints);
}

INSTANTIATE_TEST_SUITE_P(SharedMemoryAndPlainImages, X11Paint, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "Shm" : "Plain"; });
