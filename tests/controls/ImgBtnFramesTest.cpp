#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ImgBtnTestSupport.h"
#include "platform/graphics/Bitmap.h"

namespace {

struct Bgra {
  uint8_t b, g, r, a;
};

// A strip of `bands` bands of w x h, every pixel given by pixel(x, y within the band, band).
std::unique_ptr<TPngImage> Strip(int w, int h, int bands, const std::function<Bgra(int, int, int)>& pixel) {
  auto png = std::make_unique<TPngImage>();
  png->CreateBlank(COLOR_RGBALPHA, 8, w, h * bands);
  for (int band = 0; band < bands; ++band)
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const Bgra p = pixel(x, y, band);
        uint8_t* c = png->Scanline(band * h + y) + x * 3;
        c[0] = p.b;
        c[1] = p.g;
        c[2] = p.r;
        png->AlphaScanline(band * h + y)[x] = p.a;
      }
  return png;
}

// Three frames of one colour each, stored as XOR bands; the alpha of the later bands is noise.
std::unique_ptr<TPngImage> SolidFrames(int w, int h, TColor f0, TColor f1, TColor f2) {
  auto bgra = [](TColor c) { return Bgra{GetBValue(c), GetGValue(c), GetRValue(c), 0}; };
  const Bgra frames[] = {bgra(f0), bgra(f1), bgra(f2)};
  return Strip(w, h, 3, [&](int, int, int band) {
    if (band == 0) return Bgra{frames[0].b, frames[0].g, frames[0].r, 255};
    const Bgra& a = frames[band - 1];
    const Bgra& b = frames[band];
    return Bgra{uint8_t(a.b ^ b.b), uint8_t(a.g ^ b.g), uint8_t(a.r ^ b.r), 3};
  });
}

const TPngImage& PngOf(const TPicture* p) {
  auto* png = dynamic_cast<const TPngImage*>(p->Graphic());
  EXPECT_NE(png, nullptr);
  return *png;
}

}  // namespace

class ImgBtnFramesTest : public ImgBtnTest {
protected:
  // Puts a graphic into a look through its setter.
  void SetLook(void (TImgBtn::*setter)(TPicture*), const TGraphic* g) {
    TPicture p;
    p.Assign(g);
    (btn.*setter)(&p);
  }
};

// Band 1 changes only a small block; band 2 changes every byte. Alpha comes from band 0 only.
TEST_F(ImgBtnFramesTest, AThreeFrameStripDecodesByXorKeepingTheFirstBandsAlpha) {
  const TRect changed = Rect(20, 5, 40, 15);
  auto strip = Strip(kW, kH, 3, [&](int x, int y, int band) -> Bgra {
    switch (band) {
      case 0: return {uint8_t(x), uint8_t(y * 4), 100, uint8_t(x < kW / 2 ? 255 : 90)};
      case 1: return changed.Contains(Point(x, y)) ? Bgra{0x0F, 0xF0, 0x33, 7} : Bgra{0, 0, 0, 7};
      default: return {uint8_t(x + y), uint8_t(x * 3), uint8_t(y * 5), 13};
    }
  });
  // Both ways a look changes: its setter, and its own Assign (as the image pack is copied in).
  const std::function<void()> ways[] = {
      [&] { SetLook(&TImgBtn::SetUpPict, strip.get()); },
      [&] { btn.UpPict->Assign(strip.get()); },
  };
  for (const auto& assign : ways) {
    btn.SetFramesCount(3);
    btn.UpPict->Assign(nullptr);
    ASSERT_TRUE(btn.FUpFrames.empty());
    assign();
    EXPECT_TRUE(gBoxes->Boxes().empty());
    ASSERT_EQ(btn.FUpFrames.size(), 3u);
    const TPngImage& f0 = PngOf(btn.FUpFrames[0].get());
    const TPngImage& f1 = PngOf(btn.FUpFrames[1].get());
    const TPngImage& f2 = PngOf(btn.FUpFrames[2].get());
    for (const TPngImage* f : {&f0, &f1, &f2}) {
      ASSERT_EQ(f->Width(), kW);
      ASSERT_EQ(f->Height(), kH);
      ASSERT_NE(f->AlphaScanline(0), nullptr);
    }
    for (int y = 0; y < kH; ++y) {
      for (int x = 0; x < kW; ++x) {
        for (int c = 0; c < 3; ++c) {
          const int i = x * 3 + c;
          ASSERT_EQ(f0.Scanline(y)[i], strip->Scanline(y)[i]) << x << "," << y;
          const uint8_t band1 = strip->Scanline(kH + y)[i];
          if (!changed.Contains(Point(x, y))) {
            ASSERT_EQ(band1, 0);
          }
          ASSERT_EQ(f1.Scanline(y)[i], f0.Scanline(y)[i] ^ band1) << x << "," << y;
          ASSERT_EQ(f2.Scanline(y)[i], f1.Scanline(y)[i] ^ strip->Scanline(2 * kH + y)[i]) << x << "," << y;
        }
        for (const TPngImage* f : {&f0, &f1, &f2}) ASSERT_EQ(f->AlphaScanline(y)[x], x < kW / 2 ? 255 : 90);
      }
    }
    // Inside the changed block frame 1 does differ from frame 0.
    EXPECT_NE(f1.Scanline(5)[20 * 3], f0.Scanline(5)[20 * 3]);
  }
}

TEST_F(ImgBtnFramesTest, TicksPlayTheFramesAndAPressShowsTheDownFrameAtTheCurrentIndex) {
  const TColor up[] = {RGB(200, 0, 0), RGB(0, 200, 0), RGB(0, 0, 200)};
  const TColor down[] = {RGB(10, 10, 10), RGB(20, 20, 20), RGB(30, 30, 30)};
  btn.SetFramesCount(3);
  SetLook(&TImgBtn::SetUpPict, SolidFrames(kW, kH, up[0], up[1], up[2]).get());
  SetLook(&TImgBtn::SetDownPict, SolidFrames(kW, kH, down[0], down[1], down[2]).get());
  // A picture of the button's own size stays plain, whatever FramesCount is.
  SetLook(&TImgBtn::SetOverPict, SolidPng(kW, kH, kOver).get());
  ASSERT_TRUE(btn.FOverFrames.empty());
  ASSERT_TRUE(gBoxes->Boxes().empty());

  EXPECT_EQ(Shown(), kNothing);
  for (TColor expected : {up[0], up[1], up[2], up[0]}) {
    ASSERT_EQ(Tick(), 1);
    EXPECT_EQ(Shown(), expected);
  }
  EXPECT_TRUE(btn.FPrepared);
  EXPECT_EQ(btn.FFrame, 1u);

  mouse.MoveOver(&btn);
  EXPECT_EQ(Shown(), kOver);
  mouse.Press(mbLeft);
  EXPECT_EQ(Shown(), down[1]);  // the index already moved on after the last tick
  Tick();
  EXPECT_EQ(Shown(), down[1]);
  Tick();
  EXPECT_EQ(Shown(), down[2]);
  mouse.Release(mbLeft);
  EXPECT_EQ(Shown(), up[0]);
  // SetEnabled shows the plain picture, the whole strip, not a frame.
  btn.SetEnabled(true);
  EXPECT_EQ(btn.Picture()->Height(), 3 * kH);
}

TEST_F(ImgBtnFramesTest, SetFramesCountThreeRebuildsEveryLookAtTheNextTick) {
  Tick();  // the first tick after construction has built (empty) frames
  ASSERT_TRUE(btn.FPrepared);
  btn.UpPict->Assign(SolidFrames(kW, kH, clRed, clLime, clBlue).get());
  btn.DisPict->Assign(SolidFrames(kW, kH, clGray, clWhite, clNavy).get());
  EXPECT_EQ(gBoxes->Boxes().size(), 2u);  // with one frame per picture, both are the wrong size
  gBoxes->Clear();
  ASSERT_TRUE(btn.FUpFrames.empty());

  btn.SetFramesCount(3);
  EXPECT_EQ(btn.FramesCount, 3u);
  EXPECT_EQ(btn.FFrame, 0u);
  EXPECT_FALSE(btn.FPrepared);
  EXPECT_TRUE(btn.FUpFrames.empty());  // nothing is rebuilt before the tick
  Tick();
  EXPECT_TRUE(btn.FPrepared);
  EXPECT_EQ(btn.FUpFrames.size(), 3u);
  EXPECT_EQ(btn.FDisFrames.size(), 3u);
  EXPECT_TRUE(btn.FOverFrames.empty());
  EXPECT_TRUE(gBoxes->Boxes().empty());
  EXPECT_EQ(btn.FFrame, 1u);
  btn.SetFramesCount(3);
  EXPECT_EQ(btn.FFrame, 0u);
}

TEST_F(ImgBtnFramesTest, SetFramesCountZeroCountsAsOneAndKeepsTheFrames) {
  btn.SetFramesCount(3);
  SetLook(&TImgBtn::SetUpPict, SolidFrames(kW, kH, clRed, clLime, clBlue).get());
  Tick();
  Tick();
  ASSERT_EQ(btn.FFrame, 2u);
  ASSERT_TRUE(btn.FPrepared);

  btn.SetFramesCount(0);
  EXPECT_EQ(btn.FramesCount, 1u);
  EXPECT_EQ(btn.FFrame, 0u);
  EXPECT_TRUE(btn.FPrepared);
  EXPECT_EQ(btn.FUpFrames.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    Tick();
    EXPECT_EQ(Shown(), clRed);
    EXPECT_EQ(btn.FFrame, 0u);
  }
}

TEST_F(ImgBtnFramesTest, PicturesOfTheWrongSizeAreReportedAndGiveNoFrames) {
  const String text = S("Wymiarowości się nie zgadzają w \"start\".");
  TBitmap bitmap;
  bitmap.SetSize(200, 100);
  struct Case {
    const char* what;
    unsigned framesCount;
    std::unique_ptr<TGraphic> graphic;
    const char16_t* caption;  // null: no box
  };
  Case cases[] = {
      {"narrower strip", 3, SolidPng(200, 156, kUp), u"200x156; 212x156"},
      {"two bands for one frame", 1, SolidPng(kW, 104, kUp), u"212x104; 212x52"},
      {"the button's own size", 3, SolidPng(kW, kH, kUp), nullptr},
      {"a bitmap", 3, bitmap.Clone(), nullptr},
      {"no picture", 3, nullptr, nullptr},
      // 52 x 1073741827 is 156 in 32 bits: the strip must not pass for one of that many frames.
      {"a frame count whose strip height wraps", 1073741827u, SolidPng(kW, 156, kUp), u"212x156; 212x55834575004"},
  };
  for (Case& c : cases) {
    ProbeBtn b(nullptr);
    b.SetName(u"start");
    b.SetBounds(0, 0, kW, kH);
    b.SetFramesCount(c.framesCount);
    gBoxes->Clear();
    TPicture p;
    p.Assign(c.graphic.get());
    b.SetUpPict(&p);
    EXPECT_TRUE(b.FUpFrames.empty()) << c.what;
    const size_t perRebuild = c.caption ? 1 : 0;
    // The setter rebuilds twice: through the change notification and from its argument.
    const auto boxes = gBoxes->Boxes();
    ASSERT_EQ(boxes.size(), 2 * perRebuild) << c.what;
    for (const RecordedBox& box : boxes) {
      EXPECT_EQ(box.caption, c.caption) << c.what;
      EXPECT_EQ(box.text, text) << c.what;
      EXPECT_EQ(box.type, MB_OK) << c.what;
    }
    // The picture's own Assign rebuilds once, and the first tick rebuilds every look once more.
    gBoxes->Clear();
    b.UpPict->Assign(c.graphic.get());
    EXPECT_EQ(gBoxes->Boxes().size(), perRebuild) << c.what;
    gBoxes->Clear();
    b.OnTimer(b.FTimer);
    EXPECT_EQ(gBoxes->Boxes().size(), perRebuild) << c.what;
    EXPECT_TRUE(b.FUpFrames.empty()) << c.what;
  }
}

// Our images always hold three colour bytes per pixel, so grey and palette strips decode the same
// way without reaching past a row.
TEST_F(ImgBtnFramesTest, StripsOfOtherPngKindsDecodeTheSameWay) {
  for (unsigned colorType : {COLOR_GRAYSCALE, COLOR_PALETTE}) {
    TPngImage strip;
    strip.CreateBlank(colorType, 8, kW, 3 * kH);
    btn.SetFramesCount(3);
    btn.UpPict->Assign(&strip);
    EXPECT_EQ(btn.FUpFrames.size(), 3u) << colorType;
  }
  EXPECT_TRUE(gBoxes->Boxes().empty());
}

// A real message box runs a message loop, so timer ticks can arrive while a mismatch box of the
// frame rebuild is open: the frame index then runs past the frames still built for the old count.
TEST_F(ImgBtnFramesTest, TicksDuringTheRebuildsBoxShowPlainPicturesPastTheBuiltFrames) {
  btn.SetFramesCount(3);
  SetLook(&TImgBtn::SetDownPict, SolidFrames(kW, kH, RGB(10, 10, 10), RGB(20, 20, 20), RGB(30, 30, 30)).get());
  SetLook(&TImgBtn::SetOverPict, SolidFrames(kW, kH, RGB(1, 1, 1), RGB(2, 2, 2), RGB(3, 3, 3)).get());
  Tick();
  mouse.MoveOver(&btn);
  mouse.Press(mbLeft);
  ASSERT_EQ(btn.FDownFrames.size(), 3u);

  btn.SetFramesCount(5);  // the 156-row strips no longer fit: the next tick's rebuild shows boxes
  std::vector<int> heights;
  gBoxes->SetHandler([&](const RecordedBox&) {
    if (heights.empty())
      for (int i = 0; i < 5; ++i) {
        btn.OnTimer(btn.FTimer);
        heights.push_back(btn.Picture()->Height());
      }
    return IDOK;
  });
  Tick();
  gBoxes->SetHandler(nullptr);
  // Frames 0 to 2 of the down look still exist; 3 and 4 do not, so the plain strip shows.
  EXPECT_EQ(heights, (std::vector<int>{kH, kH, kH, 3 * kH, 3 * kH}));
}
