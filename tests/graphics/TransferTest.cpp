// The transfer every drawing goes through takes shortcuts: whole rows for same-size drawing, four
// pixels at a time, runs of opaque or clear pixels copied, a kept 32-bit copy of PNG images. These
// tests hold every shortcut to the plain per-pixel rule on random pictures, blends and clips.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "PngFixture.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Canvas.h"
#include "support/BlendRule.h"
#include "platform/graphics/PngImage.h"
#include "platform/graphics/Surface.h"
#include "platform/rtl/MemoryStream.h"

namespace {

// A surface that hands out no rows, so every access goes through ReadPixels and WritePixels.
class RowlessSurface : public TSurface {
public:
  explicit RowlessSurface(TPixelBuffer& inner) : inner_(inner) {}
  int Width() const override { return inner_.Width(); }
  int Height() const override { return inner_.Height(); }
  void ReadPixels(int x, int y, int n, uint32_t* out) const override { inner_.ReadPixels(x, y, n, out); }
  void WritePixels(int x, int y, int n, const uint32_t* in) override { inner_.WritePixels(x, y, n, in); }

private:
  TPixelBuffer& inner_;
};

// Alpha values as pictures have them: runs of clear and opaque pixels (of every length, so the
// four-pixel groups start anywhere in them), runs of nearly clear or nearly opaque ones (which must
// not pass for either) and stretches of any values.
class AlphaMaker {
public:
  explicit AlphaMaker(std::mt19937& random) : random_(random) {}
  uint8_t Next() {
    if (left_ == 0) {
      kind_ = static_cast<int>(random_() % 5);
      left_ = 1 + static_cast<int>(random_() % 9);
    }
    --left_;
    switch (kind_) {
      case 0: return 0;
      case 1: return 255;
      case 2: return static_cast<uint8_t>(random_() % 2);
      case 3: return static_cast<uint8_t>(254 + random_() % 2);
      default: return static_cast<uint8_t>(random_());
    }
  }

private:
  std::mt19937& random_;
  int kind_ = 0;
  int left_ = 0;
};

// A picture to draw from, with the pixels the rule expects it to give.
struct Source {
  std::string kind;
  std::unique_ptr<TPixelBuffer> buffer;
  std::unique_ptr<RowlessSurface> rowless;
  std::unique_ptr<TPngImage> png;
  std::vector<uint32_t> expected;  // row after row
  int width = 0;

  const TSurface& Surface() {
    if (rowless) return *rowless;
    if (buffer) return *buffer;
    return *png->Canvas()->Target();
  }
  uint32_t At(int x, int y) const { return expected[static_cast<size_t>(y) * width + x]; }
};

enum SourceKind { kBuffer, kRowless, kPngAlpha, kPngOpaque, kPngPaletteAlpha, kSourceKinds };

Source MakeSource(SourceKind kind, int w, int h, std::mt19937& random) {
  Source s;
  s.width = w;
  s.expected.resize(static_cast<size_t>(w) * h);
  AlphaMaker alpha(random);
  switch (kind) {
    case kBuffer:
    case kRowless: {
      s.kind = kind == kBuffer ? "pixel buffer" : "surface without rows";
      s.buffer = std::make_unique<TPixelBuffer>(w, h);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          const uint32_t p = (uint32_t{alpha.Next()} << 24) | (random() & 0xFFFFFFu);
          s.buffer->Row(y)[x] = p;
          s.expected[static_cast<size_t>(y) * w + x] = p;
        }
      if (kind == kRowless) s.rowless = std::make_unique<RowlessSurface>(*s.buffer);
      break;
    }
    case kPngAlpha:
    case kPngOpaque: {
      s.kind = kind == kPngAlpha ? "PNG with alpha" : "opaque PNG";
      s.png = std::make_unique<TPngImage>();
      s.png->CreateBlank(kind == kPngAlpha ? COLOR_RGBALPHA : COLOR_RGB, 8, w, h);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          const uint32_t rgb = random() & 0xFFFFFFu;
          uint8_t* c = s.png->Scanline(y) + x * 3;
          c[0] = static_cast<uint8_t>(rgb);
          c[1] = static_cast<uint8_t>(rgb >> 8);
          c[2] = static_cast<uint8_t>(rgb >> 16);
          const uint8_t a = kind == kPngAlpha ? alpha.Next() : 255;
          if (kind == kPngAlpha) s.png->AlphaScanline(y)[x] = a;
          s.expected[static_cast<size_t>(y) * w + x] = (uint32_t{a} << 24) | rgb;
        }
      break;
    }
    default: {
      // Palette alpha lives in the transparency mask, not in alpha rows.
      s.kind = "palette PNG with alpha";
      PngFixture f;
      f.width = w;
      f.height = h;
      f.colorType = 3;
      for (int i = 0; i < 256; ++i) {
        for (int c = 0; c < 3; ++c) f.palette.push_back(static_cast<uint8_t>(random()));
        f.trnsAlpha.push_back(alpha.Next());
      }
      for (int i = 0; i < w * h; ++i) f.rows.push_back(static_cast<uint8_t>(random()));
      const std::vector<uint8_t> bytes = EncodeFixture(f);
      s.png = std::make_unique<TPngImage>();
      s.png->LoadFromBytes(bytes.data(), bytes.size());
      for (int i = 0; i < w * h; ++i) {
        const size_t k = f.rows[static_cast<size_t>(i)];
        s.expected[static_cast<size_t>(i)] = (uint32_t{f.trnsAlpha[k]} << 24) | (uint32_t{f.palette[k * 3]} << 16) |
                                             (uint32_t{f.palette[k * 3 + 1]} << 8) | f.palette[k * 3 + 2];
      }
      break;
    }
  }
  return s;
}

TRect RandomRect(std::mt19937& random, int w, int h, int spill) {
  const int l = static_cast<int>(random() % (w + 2 * spill)) - spill;
  const int t = static_cast<int>(random() % (h + 2 * spill)) - spill;
  return Rect(l, t, l + 1 + static_cast<int>(random() % (w + spill)), t + 1 + static_cast<int>(random() % (h + spill)));
}

}  // namespace

// Random sources of every kind drawn onto opaque, see-through and row-less destinations, same-size
// and scaled, with and without blending, through an origin and a clip, and as a CopyRect source
// with a clip of its own: every pixel as the rule gives it, the rest untouched.
TEST(Transfer, EveryShortcutGivesThePixelsOfThePlainRule) {
  std::mt19937 random(20240611);
  int sameSize = 0, scaled = 0;
  for (int trial = 0; trial < 600; ++trial) {
    const auto kind = static_cast<SourceKind>(trial % kSourceKinds);
    const int sw = 1 + static_cast<int>(random() % 40), sh = 1 + static_cast<int>(random() % 12);
    Source src = MakeSource(kind, sw, sh, random);
    const int destKind = static_cast<int>(random() % 3);  // opaque, see-through, row-less
    const int W = 1 + static_cast<int>(random() % 50), H = 1 + static_cast<int>(random() % 16);
    TPixelBuffer surface(W, H);
    surface.SetOpaque(destKind == 0);
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) surface.Row(y)[x] = destKind == 0 ? random() | 0xFF000000u : random();
    const TPixelBuffer before = surface;
    RowlessSurface rowless(surface);
    TSurface* target = destKind == 2 ? static_cast<TSurface*>(&rowless) : &surface;

    const TPoint origin{static_cast<int>(random() % 7) - 3, static_cast<int>(random() % 5) - 2};
    const TRect clip = RandomRect(random, W, H, 4);
    TCanvas canvas;
    canvas.SetTarget(target, origin, clip);
    const TRect clipOnSurface = Intersect(clip.Offset(origin.X, origin.Y), Rect(0, 0, W, H));

    const TRect sourceRect = random() % 4 == 0 ? RandomRect(random, sw, sh, 2) : Rect(0, 0, sw, sh);
    const bool same = random() % 3 != 0;
    TRect dest = same ? Bounds(static_cast<int>(random() % (W + 10)) - 8, static_cast<int>(random() % (H + 6)) - 4,
                               sourceRect.Width(), sourceRect.Height())
                      : RandomRect(random, W, H, 6);
    const bool blend = random() % 3 != 0;
    // A CopyRect source canvas sees only its clip; DrawSurface sees the whole source.
    const bool viaCopyRect = !blend && random() % 2 == 0;
    TRect readable = Rect(0, 0, sw, sh);
    TCanvas sourceCanvas;
    if (viaCopyRect) {
      const TRect sourceClip = RandomRect(random, sw, sh, 2);
      sourceCanvas.SetTarget(const_cast<TSurface*>(&src.Surface()), {0, 0}, sourceClip);
      readable = Intersect(sourceClip, readable);
      canvas.CopyRect(dest, &sourceCanvas, sourceRect);
    } else {
      canvas.DrawSurface(dest, src.Surface(), sourceRect, blend);
    }
    const bool scaling = dest.Width() != sourceRect.Width() || dest.Height() != sourceRect.Height();
    (scaling ? scaled : sameSize) += 1;

    const TRect d = dest.Offset(origin.X, origin.Y);
    const TRect readArea = Intersect(Intersect(sourceRect, readable), Rect(0, 0, sw, sh));
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        uint32_t want = before.Pixel(x, y);
        if (clipOnSurface.Contains(Point(x, y)) && d.Contains(Point(x, y)) && !readArea.IsEmpty()) {
          const int sx = sourceRect.Left + static_cast<int>((2LL * (x - d.Left) + 1) * sourceRect.Width() / (2LL * d.Width()));
          const int sy = sourceRect.Top + static_cast<int>((2LL * (y - d.Top) + 1) * sourceRect.Height() / (2LL * d.Height()));
          if (readArea.Contains(Point(sx, sy))) want = blend ? Over(src.At(sx, sy), want) : src.At(sx, sy);
        }
        if (destKind == 0) want |= 0xFF000000u;
        ASSERT_EQ(surface.Pixel(x, y), want)
            << "trial " << trial << ": " << src.kind << (blend ? " blended" : " copied") << (viaCopyRect ? " by CopyRect" : "")
            << (scaling ? " scaled" : " same size") << " onto destination kind " << destKind << ", pixel " << x << "," << y;
      }
  }
  // Both kinds of transfer were met often enough to mean something.
  EXPECT_GT(sameSize, 200);
  EXPECT_GT(scaled, 100);
}

// Every alpha over every pair of channel values, through the four-pixel path and the single-pixel
// tail (rows of 256 are four-pixel groups; the 3-pixel offset draw puts a tail at both ends).
TEST(Transfer, BlendingIsExactForEveryAlphaAndChannelPair) {
  TPixelBuffer source(256, 1, 0), surface(259, 256, 0);
  for (int a = 0; a < 256; ++a) {
    for (int x = 0; x < 256; ++x)
      source.Row(0)[x] = (uint32_t(a) << 24) | (uint32_t(255 - x) << 16) | (uint32_t(x ^ 0x5A) << 8) | uint32_t(x);
    for (int y = 0; y < 256; ++y)
      for (int x = 0; x < 259; ++x)
        surface.Row(y)[x] = (uint32_t((y * 7) & 255) << 24) | (uint32_t(y) << 16) | (uint32_t(255 - y) << 8) |
                            uint32_t(y ^ 0xA5);
    const TPixelBuffer before = surface;
    TCanvas canvas(&surface);
    for (int y = 0; y < 256; ++y) canvas.DrawSurface(Bounds(y % 4, y, 256, 1), source, Rect(0, 0, 256, 1), true);
    for (int y = 0; y < 256; ++y)
      for (int x = 0; x < 259; ++x) {
        const int sx = x - y % 4;
        const uint32_t want = sx >= 0 && sx < 256 ? Over(source.Pixel(sx, 0), before.Pixel(x, y)) : before.Pixel(x, y);
        ASSERT_EQ(surface.Pixel(x, y), want) << "alpha " << a << " at " << x << "," << y;
      }
  }
}

// One colour over pixels by a coverage per pixel, as text is drawn: every coverage over every pair
// of channel values, in runs of none, full and partial coverage that start anywhere in the
// four-pixel groups, into a row of its own and in place.
TEST(Transfer, AColourLaidByCoverageIsExactForEveryAlphaAndChannelPair) {
  std::mt19937 random(99);
  const int n = 256 + 7;
  std::vector<uint8_t> alpha(n);
  std::vector<uint32_t> dst(n), out(n), inPlace(n);
  for (int pattern = 0; pattern < 3; ++pattern)
    for (uint32_t colour = 0; colour < 256; ++colour) {
      const uint32_t c = (colour << 16) | ((colour ^ 0x3C) << 8) | (255 - colour) | (random() << 24);
      for (int i = 0; i < n; ++i) {
        // Pattern 0: every alpha once (and a few more); 1: runs of 0 and 255 between; 2: random runs.
        const int run = (i / (1 + pattern * 2)) % 3;
        alpha[static_cast<size_t>(i)] = pattern == 0 ? static_cast<uint8_t>(i)
                                        : run == 0   ? 0
                                        : run == 1   ? 255
                                                     : static_cast<uint8_t>(random());
        dst[static_cast<size_t>(i)] = random();
      }
      inPlace = dst;
      BlendColour(c, alpha.data(), dst.data(), out.data(), n);
      BlendColour(c, alpha.data(), inPlace.data(), inPlace.data(), n);
      for (int i = 0; i < n; ++i) {
        const uint32_t want = Over((c & 0xFFFFFFu) | (uint32_t{alpha[static_cast<size_t>(i)]} << 24), dst[static_cast<size_t>(i)]);
        ASSERT_EQ(out[static_cast<size_t>(i)], want) << "pattern " << pattern << " colour " << colour << " pixel " << i;
        ASSERT_EQ(inPlace[static_cast<size_t>(i)], want) << "in place, pattern " << pattern << " pixel " << i;
      }
    }
}

// Drawing a surface onto itself reads each source row whole before the row is written, top row
// first, as the plain transfer always did: an overlapping copy to the right keeps the row, one
// downwards repeats the first row.
TEST(Transfer, ASurfaceDrawnOntoItselfReadsEachRowBeforeWritingIt) {
  for (bool blend : {false, true}) {
    TPixelBuffer surface(8, 4, 0);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 8; ++x) surface.Row(y)[x] = 0xFF000000u | uint32_t(y * 16 + x);
    TCanvas canvas(&surface);
    canvas.DrawSurface(Rect(2, 0, 8, 1), surface, Rect(0, 0, 6, 1), blend);
    for (int x = 0; x < 8; ++x) EXPECT_EQ(surface.Pixel(x, 0) & 0xFF, uint32_t(x < 2 ? x : x - 2)) << x;
    canvas.DrawSurface(Rect(0, 1, 8, 4), surface, Rect(0, 0, 8, 3), blend);
    for (int y = 1; y < 4; ++y)
      for (int x = 0; x < 8; ++x) EXPECT_EQ(surface.Pixel(x, y), surface.Pixel(x, 0)) << x << "," << y;
  }
}

// What a PNG image draws follows every change of it, however made, after it was drawn once (and
// its 32-bit copy made); each change raises its stamp. The image starts as three blue pixels, the
// middle one clear.
TEST(Transfer, APngImageDrawsItsLatestPixelsAfterEveryKindOfChange) {
  struct Change {
    const char* name;
    std::function<void(TPngImage&)> apply;
    uint32_t first, middle;  // pixels 0 and 1 drawn over an opaque black surface after the change
  };
  auto blankWith = [](int byte, uint8_t value) {
    auto other = std::make_unique<TPngImage>();
    other->CreateBlank(COLOR_RGB, 8, 3, 1);
    other->Scanline(0)[byte] = value;
    return other;
  };
  const Change changes[] = {
      {"colour row", [](TPngImage& p) { p.Scanline(0)[2] = 0x40; }, 0xFF400080u, 0xFF000000u},
      {"alpha row", [](TPngImage& p) { p.AlphaScanline(0)[1] = 255; }, 0xFF000080u, 0xFF000080u},
      {"its canvas", [](TPngImage& p) { p.Canvas()->SetPixels(0, 0, RGB(0, 0x33, 0)); }, 0xFF003300u, 0xFF000000u},
      {"transparency removed", [](TPngImage& p) { p.RemoveTransparency(); }, 0xFF000080u, 0xFF000080u},
      {"resized", [](TPngImage& p) { p.Resize(1, 1); }, 0xFF000080u, 0xFF000000u},
      {"assigned", [&](TPngImage& p) { p.Assign(blankWith(0, 0x77).get()); }, 0xFF000077u, 0xFF000000u},
      {"read from a file", [&](TPngImage& p) {
         const std::vector<uint8_t> bytes = blankWith(1, 0x66)->SaveToBytes();
         p.LoadFromBytes(bytes.data(), bytes.size());
       }, 0xFF006600u, 0xFF000000u},
      {"made blank", [](TPngImage& p) { p.CreateBlank(COLOR_RGB, 8, 3, 1); }, 0xFF000000u, 0xFF000000u},
  };
  auto drawn = [](const TPngImage& png) {
    auto surface = std::make_unique<TPixelBuffer>(3, 1);
    TCanvas canvas(surface.get());
    canvas.Draw(0, 0, &png);
    return surface;
  };
  for (const Change& change : changes) {
    TPngImage png;
    png.CreateBlank(COLOR_RGBALPHA, 8, 3, 1);
    for (int x = 0; x < 3; ++x) {
      png.Scanline(0)[x * 3] = 0x80;
      png.AlphaScanline(0)[x] = x == 1 ? 0 : 255;
    }
    auto first = drawn(png);
    ASSERT_EQ(first->Pixel(0, 0), 0xFF000080u);
    ASSERT_EQ(first->Pixel(1, 0), 0xFF000000u);
    const uint64_t stamp = png.ChangeStamp();
    change.apply(png);
    EXPECT_GT(png.ChangeStamp(), stamp) << change.name;
    auto after = drawn(png);
    EXPECT_EQ(after->Pixel(0, 0), change.first) << change.name;
    EXPECT_EQ(after->Pixel(1, 0), change.middle) << change.name;
  }
}

// A painter that remembers what it left in some rows asks whether anything wrote there since: every
// way of writing a row counts, rows not written do not, and copies count as new everywhere.
TEST(PixelBuffer, EveryWayOfWritingARowCountsAsWritingIt) {
  struct Case {
    const char* name;
    std::function<void(TPixelBuffer&)> write;
    int firstRow, lastRow;  // rows 0 .. 9 that count as written; -1 for none
  };
  const uint32_t pixels[2] = {0xFF123456u, 0xFF654321u};
  const Case cases[] = {
      {"WritePixels", [&](TPixelBuffer& b) { b.WritePixels(3, 4, 2, pixels); }, 4, 4},
      {"a canvas fill", [](TPixelBuffer& b) {
         TCanvas c(&b);
         c.Brush()->SetColor(clRed);
         c.FillRect(Rect(0, 6, 2, 8));
       }, 6, 7},
      {"a writable row", [](TPixelBuffer& b) { b.Row(2)[0] = 1; }, 2, 2},
      {"reading", [](TPixelBuffer& b) {
         uint32_t p[4];
         b.ReadPixels(0, 1, 4, p);
         (void)std::as_const(b).Row(3);
         (void)b.RowPointer(5);
       }, -1, -1},
      {"made opaque", [](TPixelBuffer& b) { b.SetOpaque(true); }, 0, 9},
      {"resized", [](TPixelBuffer& b) { b.SetSize(6, 6); }, 0, 5},
      {"the same size again", [](TPixelBuffer& b) { b.SetSize(8, 10); }, -1, -1},
      {"copied over", [](TPixelBuffer& b) { b = TPixelBuffer(8, 10); }, 0, 9},
  };
  for (const Case& c : cases) {
    TPixelBuffer buffer(8, 10);
    const uint64_t since = TPixelBuffer::WriteCount();
    c.write(buffer);
    for (int y = 0; y < 10; ++y)
      EXPECT_EQ(buffer.RowsWrittenSince(y, y + 1, since), y >= c.firstRow && y <= c.lastRow) << c.name << ", row " << y;
    EXPECT_EQ(buffer.RowsWrittenSince(0, 10, since), c.firstRow >= 0) << c.name;
    // Rows outside the buffer are never written.
    EXPECT_FALSE(buffer.RowsWrittenSince(-5, 0, since)) << c.name;
    EXPECT_FALSE(buffer.RowsWrittenSince(10, 20, since)) << c.name;
    // Counted later, nothing is new.
    EXPECT_FALSE(buffer.RowsWrittenSince(0, 10, TPixelBuffer::WriteCount() + 1)) << c.name;
  }
  // A copy counts as written in both directions of a copy.
  TPixelBuffer original(4, 3);
  const uint64_t before = TPixelBuffer::WriteCount();
  TPixelBuffer copy(original);
  EXPECT_TRUE(copy.RowsWrittenSince(0, 3, before));
  EXPECT_FALSE(original.RowsWrittenSince(0, 3, before));
  TPixelBuffer moved(std::move(copy));
  EXPECT_TRUE(moved.RowsWrittenSince(0, 3, TPixelBuffer::WriteCount() - 1));
  EXPECT_EQ(copy.Width(), 0);
}
