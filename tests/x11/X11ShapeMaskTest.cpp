// The cut mask of a window and the banded shape built from it, against a plain pixel model.

#include <gtest/gtest.h>

#include <random>
#include <set>

#include "platform/x11/X11ShapeMask.h"

namespace {

using Pixels = std::set<std::pair<int, int>>;

Pixels covered(const std::vector<TRect>& rects) {
  Pixels out;
  for (const TRect& r : rects)
    for (int y = r.Top; y < r.Bottom; ++y)
      for (int x = r.Left; x < r.Right; ++x) out.insert({x, y});
  return out;
}

// Sorted by top then left, one band's rectangles share top and bottom and do not touch, bands do
// not overlap, and two touching bands never have the same runs (they would have been one).
void ExpectBanded(const std::vector<TRect>& rects) {
  for (size_t i = 0; i < rects.size(); ++i) {
    ASSERT_FALSE(rects[i].IsEmpty()) << i;
    if (i == 0) continue;
    const TRect& a = rects[i - 1];
    const TRect& b = rects[i];
    if (a.Top == b.Top) {
      ASSERT_EQ(a.Bottom, b.Bottom) << i;
      ASSERT_LT(a.Right, b.Left) << "touching or overlapping runs in one band at " << i;
    } else {
      ASSERT_GE(b.Top, a.Bottom) << "bands overlap at " << i;
    }
  }
  // Runs of each band, to compare neighbours.
  std::vector<std::pair<TRect, std::vector<std::pair<int, int>>>> bands;
  for (const TRect& r : rects) {
    if (bands.empty() || bands.back().first.Top != r.Top) bands.push_back({r, {}});
    bands.back().second.push_back({r.Left, r.Right});
  }
  for (size_t i = 1; i < bands.size(); ++i) {
    if (bands[i - 1].first.Bottom == bands[i].first.Top) {
      EXPECT_NE(bands[i - 1].second, bands[i].second) << "unmerged equal bands at y " << bands[i].first.Top;
    }
  }
}

TPixelBuffer Filled(int w, int h, uint32_t p) { return TPixelBuffer(w, h, p); }

}  // namespace

TEST(X11ShapeMask, RandomMasksAndBasesGiveExactlyTheUncutPixelsOfTheBase) {
  std::mt19937 random(20240611);
  for (int round = 0; round < 200; ++round) {
    const int w = 1 + static_cast<int>(random() % 150);  // across several 64-bit words
    const int h = 1 + static_cast<int>(random() % 30);
    TPixelBuffer pixels = Filled(w, h, 0xFF102030);
    const uint32_t key = 0xFFFFFF;
    // Clusters and single pixels of the key, some of them in whole rows.
    const int spots = static_cast<int>(random() % 40);
    for (int i = 0; i < spots; ++i) {
      const int x = static_cast<int>(random() % w), y = static_cast<int>(random() % h);
      const int len = 1 + static_cast<int>(random() % 70);
      for (int k = x; k < std::min(w, x + len); ++k) pixels.Row(y)[k] = 0xFF000000 | key;
    }
    std::vector<TRect> base;
    const bool whole = random() % 4 == 0;
    for (int i = 0, n = static_cast<int>(random() % 6); i < n && !whole; ++i) {
      const int x = static_cast<int>(random() % (w + 10)) - 5, y = static_cast<int>(random() % (h + 10)) - 5;
      base.push_back(Bounds(x, y, static_cast<int>(random() % 80), static_cast<int>(random() % 20)));
    }
    TX11ShapeMask mask;
    mask.Reset(w, h);
    mask.UpdateKey(pixels, Rect(0, 0, w, h), key);

    Pixels expected;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        bool inBase = whole;
        for (const TRect& r : base) inBase = inBase || r.Contains({x, y});
        if (inBase && (pixels.Pixel(x, y) & 0xFFFFFF) != key) expected.insert({x, y});
        ASSERT_EQ(mask.Cut(x, y), (pixels.Pixel(x, y) & 0xFFFFFF) == key);
      }
    const std::vector<TRect> shape = mask.Shape(whole ? nullptr : &base);
    ExpectBanded(shape);
    ASSERT_EQ(covered(shape), expected) << "round " << round << " " << w << "x" << h;
    // The shape's rectangles do not overlap: their areas add up to the pixel count.
    size_t area = 0;
    for (const TRect& r : shape) area += static_cast<size_t>(r.Width()) * r.Height();
    ASSERT_EQ(area, expected.size());

    // Without the cuts the same base comes back whole.
    const std::vector<TRect> uncut = mask.Shape(whole ? nullptr : &base, false);
    ExpectBanded(uncut);
    Pixels baseOnly;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        bool inBase = whole;
        for (const TRect& r : base) inBase = inBase || r.Contains({x, y});
        if (inBase) baseOnly.insert({x, y});
      }
    ASSERT_EQ(covered(uncut), baseOnly);
  }
}

TEST(X11ShapeMask, UpdatesReportOnlyRealChangesAndOnlyInsideTheirRectangle) {
  TPixelBuffer pixels = Filled(130, 10, 0xFF000000);
  TX11ShapeMask mask;
  mask.Reset(130, 10);
  const uint32_t key = 0x00FF00FF;
  // Nothing keyed yet: no change, nothing cut.
  EXPECT_FALSE(mask.UpdateKey(pixels, Rect(0, 0, 130, 10), key));
  EXPECT_FALSE(mask.Any());

  pixels.Row(3)[63] = 0xFFFF00FF;  // the last bit of a word and the first of the next
  pixels.Row(3)[64] = 0xFFFF00FF;
  pixels.Row(9)[129] = 0xFFFF00FF;
  // Outside the rectangle looked at, changes are not seen.
  EXPECT_FALSE(mask.UpdateKey(pixels, Rect(0, 0, 63, 10), key));
  EXPECT_TRUE(mask.UpdateKey(pixels, Rect(60, 0, 130, 10), key));
  EXPECT_TRUE(mask.Cut(63, 3) && mask.Cut(64, 3) && mask.Cut(129, 9));
  EXPECT_FALSE(mask.Cut(62, 3));
  // The same pixels again, or other colours painted where no key was: no change.
  EXPECT_FALSE(mask.UpdateKey(pixels, Rect(0, 0, 130, 10), key));
  pixels.Row(5)[10] = 0xFF123456;
  EXPECT_FALSE(mask.UpdateKey(pixels, Rect(0, 0, 130, 10), key));
  // Only the RGB counts: an alpha of 0 in a key pixel is still the key.
  pixels.Row(0)[0] = 0x00FF00FF;
  EXPECT_TRUE(mask.UpdateKey(pixels, Rect(0, 0, 1, 1), key));

  pixels.Row(3)[63] = 0xFF000000;
  pixels.Row(3)[64] = 0xFF000000;
  pixels.Row(9)[129] = 0xFF000000;
  pixels.Row(0)[0] = 0xFF000000;
  EXPECT_TRUE(mask.UpdateKey(pixels, Rect(-5, -5, 500, 500), key));
  EXPECT_FALSE(mask.Any());
  EXPECT_EQ(mask.Shape(nullptr), std::vector<TRect>{Rect(0, 0, 130, 10)});
}

TEST(X11ShapeMask, TransparentPixelsAreCutByTheirAlphaOnly) {
  TPixelBuffer layer(4, 2, 0);
  layer.Row(0)[1] = 0x01000000;  // nearly transparent: stays
  layer.Row(0)[2] = 0x00FFFFFF;  // colour without alpha: cut
  layer.Row(1)[0] = 0xFF000000;
  layer.Row(1)[1] = 0x80400000;
  layer.Row(1)[2] = 0xFF00FF00;
  layer.Row(1)[3] = 0xFFFFFFFF;
  TX11ShapeMask mask;
  mask.Reset(4, 2);
  EXPECT_TRUE(mask.UpdateTransparent(layer, Rect(0, 0, 4, 2)));
  EXPECT_EQ(mask.Shape(nullptr), (std::vector<TRect>{Rect(1, 0, 2, 1), Rect(0, 1, 4, 2)}));
}

TEST(X11ShapeMask, RowsOfEqualRunsBecomeOneBandAcrossTheBaseRectangles) {
  // Two base rectangles on top of each other and one key column through both: one band of two
  // runs, not four rectangles.
  TPixelBuffer pixels(20, 20, 0xFF000000);
  for (int y = 0; y < 20; ++y) pixels.Row(y)[5] = 0xFFFFFFFF;
  TX11ShapeMask mask;
  mask.Reset(20, 20);
  mask.UpdateKey(pixels, Rect(0, 0, 20, 20), 0xFFFFFF);
  const std::vector<TRect> base = {Rect(0, 0, 10, 8), Rect(0, 8, 10, 20), Rect(15, 30, 18, 40)};
  EXPECT_EQ(mask.Shape(&base), (std::vector<TRect>{Rect(0, 0, 5, 20), Rect(6, 0, 10, 20)}));
  // Everything cut: no rectangles at all (a shape that shows nothing).
  TPixelBuffer white(8, 4, 0xFFFFFFFF);
  mask.Reset(8, 4);
  mask.UpdateKey(white, Rect(0, 0, 8, 4), 0xFFFFFF);
  EXPECT_TRUE(mask.Shape(nullptr).empty());
}
