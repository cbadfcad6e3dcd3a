// What the launcher shows when it starts: two windows at one centred place, the background window's
// picture with its alpha, and the working window cut to its controls.

#include <signal.h>

#include <cstdlib>

#include "WindowFixture.h"

// Last: its macros (None, Bool, Status) clash with the names above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/shape.h>

namespace launcher_e2e {
namespace {

using WindowStartup = LauncherE2E;

// One pixel per entry of the window's area.
using PixelSet = std::vector<std::uint8_t>;

PixelSet FromRectangles(const std::vector<TRect>& rects) {
  PixelSet set(static_cast<size_t>(kWindow.Width()) * kWindow.Height());
  for (const TRect& r : rects) {
    const TRect c = Intersect(r, kWindow);
    for (int y = c.Top; y < c.Bottom; ++y)
      for (int x = c.Left; x < c.Right; ++x) set[static_cast<size_t>(y) * kWindow.Width() + x] = 1;
  }
  return set;
}

std::uint8_t Premultiplied(std::uint32_t c, std::uint32_t a) { return static_cast<std::uint8_t>((c * a + 127) / 255); }

std::uint32_t Channel(std::uint32_t argb, int shift) { return argb >> shift & 0xFF; }

TEST_F(WindowStartup, TwoWindowsOfTheLayoutsSizeAtTheCentredPlace) {
  Publish({{"system\\game.bin", "game"}});
  Configure();
  struct Case {
    const char* what;
    XServerOptions options;
  };
  const Case cases[] = {
      {"no window manager", {}},
      {"openbox", {.windowManager = true}},
      {"openbox and a compositor", {.windowManager = true, .compositor = true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Start(c.options);
    const WindowPair pair = WaitForPair();
    ASSERT_NE(pair.working, 0u);
    const TRect background = WindowScreenRect(X(), pair.background);
    EXPECT_EQ(background, pair.place);
    EXPECT_EQ(pair.place.Width(), kWindow.Width());
    EXPECT_EQ(pair.place.Height(), kWindow.Height());
    // Centred on the 1280 x 1024 screen (the half pixel either way).
    EXPECT_NEAR(pair.place.Left, (1280 - 900) / 2, 1);
    EXPECT_NEAR(pair.place.Top, (1024 - 645) / 2, 1);

    // Only the main window has a taskbar entry; the working one is owned by it.
    const long skip = static_cast<long>(XInternAtom(X(), "_NET_WM_STATE_SKIP_TASKBAR", False));
    auto skipsTaskbar = [&](Window w) {
      for (long atom : WindowCardinals(X(), w, "_NET_WM_STATE"))
        if (atom == skip) return true;
      return false;
    };
    EXPECT_TRUE(skipsTaskbar(pair.working));
    EXPECT_FALSE(skipsTaskbar(pair.background));
    EXPECT_EQ(WindowCardinals(X(), pair.working, "WM_TRANSIENT_FOR"),
              std::vector<long>{static_cast<long>(pair.background)});

    Launcher().Signal(SIGTERM);
    EXPECT_EQ(ExitCode(), 0) << Output();
  }
}

// The layer is the pack's picture with each colour scaled by its alpha, rounded; a compositor
// blends it over what lies below, and the fully transparent pixels let the pointer through.
TEST_F(WindowStartup, BackgroundWindowShowsThePictureWithItsAlpha) {
  Publish({{"system\\game.bin", "game"}});
  Configure();
  Start({.compositor = true});
  const WindowPair pair = WaitForPair();
  ASSERT_NE(pair.working, 0u);
  const Picture picture = PackPicture(-1);

  int width = 0, height = 0;
  std::vector<std::uint32_t> layer;
  int wrong = 0;
  // The layer reaches the server right after the window is mapped.
  WaitUntil(
      [&] {
        layer = GrabWindow(X(), pair.background, width, height);
        if (width != picture.width || height != picture.height) return false;
        wrong = 0;
        for (size_t i = 0; i < layer.size(); ++i) {
          const std::uint32_t p = picture.argb[i], a = p >> 24;
          const std::uint32_t expected = a << 24 | std::uint32_t{Premultiplied(Channel(p, 16), a)} << 16 |
                                         std::uint32_t{Premultiplied(Channel(p, 8), a)} << 8 |
                                         Premultiplied(Channel(p, 0), a);
          wrong += layer[i] != expected;
        }
        return wrong == 0;
      },
      10000);
  ASSERT_EQ(width, picture.width);
  ASSERT_EQ(height, picture.height);
  EXPECT_EQ(wrong, 0) << "pixels of the layer that are not the premultiplied picture";

  // Clicks pass where the picture is fully transparent, and only there.
  PixelSet expectedInput(layer.size());
  for (size_t i = 0; i < layer.size(); ++i) expectedInput[i] = (picture.argb[i] >> 24) != 0;
  EXPECT_EQ(FromRectangles(ShapeRectangles(X(), pair.background, ShapeInput)), expectedInput);

  // On the screen the compositor puts the layer over the root's grey: where the working window is
  // not, each pixel is the premultiplied colour plus the grey's share that the alpha leaves.
  const std::uint32_t grey = GrabScreen(X(), Bounds(2, 2, 1, 1)).at(0);
  const PixelSet working = FromRectangles(ShapeRectangles(X(), pair.working, ShapeBounding));
  const std::vector<std::uint32_t> screen = ScreenPixels(pair, kWindow);
  ASSERT_EQ(screen.size(), layer.size());
  int blendedWrong = 0, partial = 0;
  for (size_t i = 0; i < screen.size(); ++i) {
    if (working[i]) continue;
    const std::uint32_t a = picture.argb[i] >> 24;
    partial += a != 0 && a != 255;
    for (int shift : {0, 8, 16}) {
      const int expected = static_cast<int>(Channel(layer[i], shift) + (Channel(grey, shift) * (255 - a) + 127) / 255);
      if (std::abs(static_cast<int>(Channel(screen[i], shift)) - expected) > 2) {
        ++blendedWrong;
        break;
      }
    }
  }
  EXPECT_GT(partial, 1000) << "the picture has soft edges to blend";
  EXPECT_EQ(blendedWrong, 0);
  Launcher().Signal(SIGTERM);
  EXPECT_EQ(ExitCode(), 0);
}

// The working window's shape: the union of its shown controls (inside the window: the six opaque
// image buttons, the total bar and the three labels) less the fully transparent pixels of the
// start and full-check buttons' disabled pictures. Under a compositor the colour key cuts only
// the input shape, so the bounding shape is that region exactly.
TEST_F(WindowStartup, WorkingWindowIsCutToItsControls) {
  Publish({{"system\\game.bin", "game"}});
  Configure();
  Start({.compositor = true});
  const WindowPair pair = WaitForPair();
  ASSERT_NE(pair.working, 0u);

  // The shown controls in the layout's order; each button's transparent pixels are toggled right
  // after its rectangle is added.
  struct Control {
    TRect bounds;
    int disabledKey;  // the pack picture the button shows at start-up, 0 for none
  };
  const Control controls[] = {
      {Bounds(1098, 273, 553, 7), 0},  // file_progress, outside
      {kCloseBtn, 0},
      {kTotalBar, 0},
      {kMinBtn, 0},
      {Bounds(354, 463, 206, 18), 0},  // downloadStatus
      {kStartBtn, 53},
      {kFullCheckBtn, 50},
      {kStatusLabel, 0},
      {Bounds(109, 465, 102, 16), 0},  // speedStatus
      {Bounds(335, 410, 25, 22), 0},   // WebsiteBtn
      {Bounds(377, 412, 20, 21), 0},   // AccountBtn
      {Bounds(547, 412, 27, 20), 0},   // DiscordBtn
      {Bounds(502, 410, 27, 24), 0},   // ShopBtn
  };
  PixelSet expected(static_cast<size_t>(kWindow.Width()) * kWindow.Height());
  int union_ = 0, cut = 0;
  for (const Control& c : controls) {
    const PixelSet added = FromRectangles({c.bounds});
    for (size_t i = 0; i < added.size(); ++i) {
      union_ += added[i] && !expected[i];
      expected[i] |= added[i];
    }
    if (!c.disabledKey) continue;
    const Picture picture = PackPicture(c.disabledKey);
    for (int y = 0; y < picture.height; ++y) {
      for (int x = 0; x < picture.width; ++x) {
        if (picture.At(x, y) >> 24) continue;
        expected[static_cast<size_t>(c.bounds.Top + y) * kWindow.Width() + c.bounds.Left + x] ^= 1;
        ++cut;
      }
    }
  }
  ASSERT_GT(cut, 1000) << "the start button's disabled picture has rounded, see-through corners";

  PixelSet shape;
  int differing = 0, area = 0;
  WaitUntil(
      [&] {
        shape = FromRectangles(ShapeRectangles(X(), pair.working, ShapeBounding));
        differing = area = 0;
        for (size_t i = 0; i < shape.size(); ++i) {
          differing += shape[i] != expected[i];
          area += shape[i];
        }
        return differing == 0;
      },
      5000);
  EXPECT_EQ(differing, 0);
  EXPECT_EQ(area, union_ - cut);
  // The input shape is inside the region (the colour key may cut more from it).
  const PixelSet input = FromRectangles(ShapeRectangles(X(), pair.working, ShapeInput));
  int outside = 0;
  for (size_t i = 0; i < input.size(); ++i) outside += input[i] && !expected[i];
  EXPECT_EQ(outside, 0);
  Launcher().Signal(SIGTERM);
  EXPECT_EQ(ExitCode(), 0);
}

}  // namespace
}  // namespace launcher_e2e
