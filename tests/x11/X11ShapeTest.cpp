// Window shapes on the server: a form's region, the colour key's see-through pixels and a layered
// window's transparent ones, with a compositing manager and without.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>

#include "X11TestSupport.h"
#include "platform/forms/Panel.h"
#include "platform/forms/WinApi.h"

// Xlib's macros last, after every header they could break.
#include <X11/Xlib.h>
#include <X11/extensions/shape.h>

namespace {

using Pixels = std::set<std::pair<int, int>>;

Pixels Covered(const std::vector<TRect>& rects) {
  Pixels out;
  for (const TRect& r : rects)
    for (int y = r.Top; y < r.Bottom; ++y)
      for (int x = r.Left; x < r.Right; ++x) out.insert({x, y});
  return out;
}

// A plain window of the test's own, recording the presses it gets.
Window PlainWindow(Display* d, int x, int y, int w, int h, unsigned long pixel) {
  XSetWindowAttributes a{};
  a.background_pixel = pixel;
  a.event_mask = ButtonPressMask;
  a.override_redirect = True;
  const Window win = XCreateWindow(d, DefaultRootWindow(d), x, y, static_cast<unsigned>(w), static_cast<unsigned>(h), 0,
                                   CopyFromParent, InputOutput, CopyFromParent,
                                   CWBackPixel | CWEventMask | CWOverrideRedirect, &a);
  XMapWindow(d, win);
  XSync(d, False);
  return win;
}

bool PressReached(Display* d, Window win, X11Session& x, int timeoutMs = 1000) {
  return x.PumpUntil(
      [&] {
        while (XPending(d)) {
          XEvent e;
          XNextEvent(d, &e);
          if (e.type == ButtonPress && e.xbutton.window == win) return true;
        }
        return false;
      },
      timeoutMs);
}

}  // namespace

TEST(X11Shape, AWindowRegionBecomesTheBoundingAndTheInputShape) {
  X11Session x;
  Display* d = x.Probe();
  auto form = MakeForm(60, 70, 200, 120, clRed, "region");
  // The launcher's way: a union of rectangles, then single pixels XORed away.
  HRGN region = CreateRectRgn(0, 0, 200, 100);
  HRGN tab = CreateRectRgn(20, 100, 60, 120);
  ASSERT_NE(CombineRgn(region, region, tab, RGN_OR), RGN_ERROR);
  DeleteObject(tab);
  const std::vector<TPoint> holes = {{0, 0}, {1, 0}, {199, 0}, {0, 1}, {100, 50}, {20, 119}};
  for (const TPoint& p : holes) {
    HRGN pixel = CreateRectRgn(p.X, p.Y, p.X + 1, p.Y + 1);
    CombineRgn(region, region, pixel, RGN_XOR);
    DeleteObject(pixel);
  }
  ASSERT_EQ(SetWindowRgn(form.get(), region, 1), 1);
  form->Show();
  const Window w = WindowOf(*form);
  ASSERT_TRUE(WaitForMapped(d, w, 3000));

  Pixels expected;
  for (int py = 0; py < 120; ++py)
    for (int px = 0; px < 200; ++px) {
      const bool in = py < 100 || (px >= 20 && px < 60);
      if (in && std::find(holes.begin(), holes.end(), TPoint{px, py}) == holes.end()) expected.insert({px, py});
    }
  EXPECT_EQ(Covered(ShapeRectangles(d, w, ShapeBounding)), expected);
  EXPECT_EQ(Covered(ShapeRectangles(d, w, ShapeInput)), expected);
  // On screen: the form where the region has it, the black root in the holes and beside the tab.
  x.Pump(40);
  EXPECT_EQ(ScreenPixel(d, 60 + 100, 70 + 50), 0u);
  EXPECT_EQ(ScreenPixel(d, 60 + 101, 70 + 50), 0xFF0000u);
  EXPECT_EQ(ScreenPixel(d, 60 + 30, 70 + 110), 0xFF0000u);
  EXPECT_EQ(ScreenPixel(d, 60 + 100, 70 + 110), 0u);

  // No region: the whole window again.
  ASSERT_EQ(SetWindowRgn(form.get(), nullptr, 1), 1);
  x.Sync();
  EXPECT_EQ(ShapeRectangles(d, w, ShapeBounding), std::vector<TRect>{Rect(0, 0, 200, 120)});
  EXPECT_EQ(ShapeRectangles(d, w, ShapeInput), std::vector<TRect>{Rect(0, 0, 200, 120)});
}

// A white-keyed form over a plain window: clicks on white go through, the rest reach the form;
// the white is cut from what is drawn unless a compositor shows it as transparent.
class X11ColorKey : public ::testing::TestWithParam<bool> {};

TEST_P(X11ColorKey, KeyPixelsLetClicksThroughToTheWindowBelow) {
  const bool compositor = GetParam();
  X11Session x({.compositor = compositor});
  Display* d = x.Probe();
  const Window below = PlainWindow(d, 100, 100, 300, 200, 0x00FF00);
  auto form = MakeForm(100, 100, 300, 200, clGray, "keyed");
  TPanel hole(nullptr);
  hole.SetBounds(50, 60, 40, 30);
  hole.SetColor(clWhite);
  hole.SetParent(form.get());
  int formPresses = 0;
  form->OnMouseDown = [&](TObject*, TMouseButton, TShiftState, int, int) { ++formPresses; };
  form->SetTransparentColorValue(clWhite);
  form->SetTransparentColor(true);
  form->Show();
  const Window w = WindowOf(*form);
  ASSERT_TRUE(WaitForMapped(d, w, 3000));
  x.Pump(40);

  Pixels keyedOut;
  for (int py = 0; py < 200; ++py)
    for (int px = 0; px < 300; ++px)
      if (!(px >= 50 && px < 90 && py >= 60 && py < 90)) keyedOut.insert({px, py});
  EXPECT_EQ(Covered(ShapeRectangles(d, w, ShapeInput)), keyedOut);
  if (compositor) {
    EXPECT_EQ(ShapeRectangles(d, w, ShapeBounding), std::vector<TRect>{Rect(0, 0, 300, 200)});
    // The key goes as transparent black, the rest opaque.
    int gw = 0, gh = 0;
    const std::vector<uint32_t> own = GrabWindow(d, w, gw, gh);
    ASSERT_EQ(own.size(), 300u * 200u);
    EXPECT_EQ(own[70 * 300 + 60], 0u);
    EXPECT_EQ(own[10 * 300 + 10], 0xFF808080u);
  } else {
    EXPECT_EQ(Covered(ShapeRectangles(d, w, ShapeBounding)), keyedOut);
  }
  // Either way the plain window shows through the white.
  EXPECT_TRUE(x.PumpUntil([&] { return ScreenPixel(d, 100 + 60, 100 + 70) == 0x00FF00u; }));
  EXPECT_EQ(ScreenPixel(d, 100 + 10, 100 + 10), 0x808080u);

  Click(d, 100 + 60, 100 + 70);
  EXPECT_TRUE(PressReached(d, below, x));
  EXPECT_EQ(formPresses, 0);
  Click(d, 100 + 10, 100 + 10);
  EXPECT_TRUE(x.PumpUntil([&] { return formPresses == 1; }));
  EXPECT_FALSE(PressReached(d, below, x, 100));
}

INSTANTIATE_TEST_SUITE_P(WithAndWithoutCompositor, X11ColorKey, ::testing::Values(false, true));

TEST(X11Shape, RepaintsThatKeepTheKeyPixelsNeverRebuildTheShape) {
  X11Session x;
  Display* d = x.Probe();
  auto form = MakeForm(0, 0, 200, 100, clWhite, "steady");
  TPanel bar(nullptr);
  bar.SetBounds(20, 20, 160, 20);
  bar.SetColor(clRed);
  bar.SetParent(form.get());
  form->SetTransparentColorValue(clWhite);
  form->SetTransparentColor(true);
  form->Show();
  const Window w = WindowOf(*form);
  ASSERT_TRUE(WaitForMapped(d, w, 3000));
  x.Pump(40);
  EXPECT_EQ(ShapeRectangles(d, w, ShapeInput), std::vector<TRect>{Rect(20, 20, 180, 40)});

  const int64_t rebuilds = x.System().Counters().ShapeRebuilds;
  const int64_t images = x.System().Counters().ImageRequests;
  const TColor colours[] = {clBlue, clGreen, clYellow, clRed};
  for (int i = 0; i < 20; ++i) {
    bar.SetColor(colours[i % 4]);
    x.Pump(20);
  }
  EXPECT_EQ(x.System().Counters().ShapeRebuilds, rebuilds);
  EXPECT_GT(x.System().Counters().ImageRequests, images);

  // A paint that does change key pixels changes the shape, once.
  bar.SetBounds(20, 20, 80, 20);  // the freed part gets the white background
  x.Pump(40);
  EXPECT_EQ(x.System().Counters().ShapeRebuilds, rebuilds + 1);
  EXPECT_EQ(ShapeRectangles(d, w, ShapeInput), std::vector<TRect>{Rect(20, 20, 100, 40)});
  // Turning the key off gives the whole window back.
  form->SetTransparentColor(false);
  x.Pump(40);
  EXPECT_EQ(ShapeRectangles(d, w, ShapeInput), std::vector<TRect>{Rect(0, 0, 200, 100)});
  EXPECT_EQ(ScreenPixel(d, 150, 80), 0xFFFFFFu);
}

namespace {

// A layer: transparent left quarter, a half-transparent dark red block, green elsewhere.
TPixelBuffer Layer(int w, int h) {
  TPixelBuffer layer(w, h, 0xFF00C000);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w / 4; ++x) layer.Row(y)[x] = 0;
  for (int y = 10; y < 20; ++y)
    for (int x = 30; x < 40; ++x) layer.Row(y)[x] = 0x80400000;
  return layer;
}

void ShowLayer(TForm& form, TPixelBuffer& layer, int left, int top) {
  form.SetExStyle(form.ExStyle() | WS_EX_LAYERED);
  TCanvas source(&layer);
  POINT dst{left, top}, src{0, 0};
  SIZE size{layer.Width(), layer.Height()};
  BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  ASSERT_EQ(UpdateLayeredWindow(&form, nullptr, &dst, &size, &source, &src, 0, &blend, ULW_ALPHA), 1);
}

}  // namespace

TEST(X11Shape, WithoutACompositorALayeredWindowIsShapedToItsVisiblePixels) {
  X11Session x;
  Display* d = x.Probe();
  auto form = MakeForm(0, 0, 10, 10, clBlue, "layered");
  TPixelBuffer layer = Layer(64, 48);
  ShowLayer(*form, layer, 200, 150);
  form->Show();
  const Window w = WindowOf(*form);
  ASSERT_TRUE(WaitForMapped(d, w, 3000));
  x.Pump(40);
  EXPECT_EQ(WindowScreenRect(d, w), Bounds(200, 150, 64, 48));
  const std::vector<TRect> expected = {Rect(16, 0, 64, 48)};
  EXPECT_EQ(ShapeRectangles(d, w, ShapeBounding), expected);
  EXPECT_EQ(ShapeRectangles(d, w, ShapeInput), expected);
  EXPECT_EQ(ScreenPixel(d, 200 + 50, 150 + 30), 0x00C000u);
  EXPECT_EQ(ScreenPixel(d, 200 + 5, 150 + 30), 0u);  // the root, through the cut
  // The form's own painting no longer shows.
  form->SetColor(clYellow);
  x.Pump(40);
  EXPECT_EQ(ScreenPixel(d, 200 + 50, 150 + 30), 0x00C000u);
  // Its pixels lost and exposed, the layer comes back (not the form's painting).
  ScribbleAndExpose(d, w, Rect(0, 0, 64, 48), 0x0000FF);
  ASSERT_EQ(ScreenPixel(d, 200 + 50, 150 + 30), 0x0000FFu);
  EXPECT_TRUE(x.PumpUntil([&] { return ScreenPixel(d, 200 + 50, 150 + 30) == 0x00C000u; }));
}

TEST(X11Shape, UnderACompositorALayeredWindowKeepsItsAlpha) {
  X11Session x({.compositor = true});
  Display* d = x.Probe();
  auto form = MakeForm(0, 0, 10, 10, clBlue, "layered alpha");
  TPixelBuffer layer = Layer(64, 48);
  ShowLayer(*form, layer, 100, 100);
  form->Show();
  const Window w = WindowOf(*form);
  ASSERT_TRUE(WaitForMapped(d, w, 3000));
  x.Pump(40);
  int gw = 0, gh = 0;
  const std::vector<uint32_t> own = GrabWindow(d, w, gw, gh);
  ASSERT_EQ(gw, 64);
  ASSERT_EQ(gh, 48);
  for (int y = 0; y < 48; ++y)
    for (int px = 0; px < 64; ++px) ASSERT_EQ(own[static_cast<size_t>(y) * 64 + px], layer.Pixel(px, y)) << px << "," << y;
  // Seen through where it is transparent, and only clickable where it is not.
  EXPECT_EQ(ShapeRectangles(d, w, ShapeBounding), std::vector<TRect>{Rect(0, 0, 64, 48)});
  EXPECT_EQ(ShapeRectangles(d, w, ShapeInput), std::vector<TRect>{Rect(16, 0, 64, 48)});
  // On screen: the backdrop through the transparent part, and the half-transparent block blended
  // over it (premultiplied: its colour plus half the backdrop).
  uint32_t backdrop = 0, blended = 0;
  auto near = [](uint32_t a, uint32_t b) {
    for (int shift : {16, 8, 0})
      if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > 1) return false;
    return true;
  };
  auto over = [&] {
    uint32_t out = 0;
    for (int shift : {16, 8, 0}) {
      const uint32_t src = (0x80400000u >> shift) & 0xFF, under = (backdrop >> shift) & 0xFF;
      out |= std::min<uint32_t>(255, src + (under * (255 - 0x80) + 127) / 255) << shift;
    }
    return out;
  };
  EXPECT_TRUE(x.PumpUntil([&] {
    backdrop = ScreenPixel(d, 90, 90);
    blended = ScreenPixel(d, 100 + 35, 100 + 15);
    return ScreenPixel(d, 100 + 5, 100 + 5) == backdrop && near(blended, over()) &&
           ScreenPixel(d, 100 + 50, 100 + 30) == 0x00C000u;
  })) << std::hex << blended << " over " << backdrop;
  const std::string shot = Screenshot(d, Rect(80, 80, 200, 180), "layered-under-compositor");
  EXPECT_FALSE(shot.empty());
}
