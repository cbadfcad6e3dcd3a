// Text is its glyphs' coverage laid over the pixels in the font's colour, by the same rule as any
// picture; coverage of glyphs sharing pixels adds up to at most full. These tests hold the drawing
// shortcuts (coverage added a word at a time, rows blended four pixels at a time) to that rule.

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "TextFixture.h"
#include "platform/graphics/Canvas.h"
#include "support/BlendRule.h"
#include "platform/graphics/TextRender.h"

namespace {

TSize Measure(const TFont& font, const String& s) {
  TCanvas canvas;
  canvas.Font()->Assign(font);
  return canvas.TextExtent(s);
}

}  // namespace

// Every pair of byte values, at every length up to two words and every offset, in place.
TEST(TextBlend, CoverageAddsUpAndStopsAtFull) {
  std::vector<uint8_t> a(24), b(24), want(24);
  for (int x = 0; x < 256; ++x)
    for (int y = 0; y < 256; ++y)
      for (int n : {1, 3, 4, 7, 8, 12, 19}) {
        const int offset = (x + y) % 5;
        for (int i = 0; i < 24; ++i) {
          a[static_cast<size_t>(i)] = static_cast<uint8_t>(x + i * 37 * (i & 1));
          b[static_cast<size_t>(i)] = static_cast<uint8_t>(y + i * 11);
        }
        want = a;
        for (int i = offset; i < offset + n; ++i)
          want[static_cast<size_t>(i)] = static_cast<uint8_t>(std::min(255, a[static_cast<size_t>(i)] + b[static_cast<size_t>(i)]));
        text::AddCoverage(a.data() + offset, b.data() + offset, n);
        ASSERT_EQ(a, want) << x << " + " << y << ", " << n << " bytes from " << offset;
      }
}

// The line's coverage, read as white drawn over opaque black (where each channel is the coverage
// itself), laid in a colour over random pixels by the rule gives what drawing it there gives, inside
// the clip, and nothing changes outside.
TEST(TextBlend, ALineInAColourOverAnyPixelsFollowsTheRule) {
  std::mt19937 random(5);
  for (TFontStyles style : {0u, unsigned{fsBold | fsItalic | fsUnderline}}) {
    TFont font = FontOf(PrivateSans(), -17, style);
    const String text = u"ffi fly W/AV //// 12:34 \u00C6\u00F8";
    TPixelBuffer black(260, 30, 0xFF000000u);
    TCanvas coverageCanvas(&black);
    coverageCanvas.Font()->Assign(font);
    coverageCanvas.Font()->SetColor(clWhite);
    coverageCanvas.TextOut(3, 4, text);

    TPixelBuffer surface(260, 30, 0);
    for (int y = 0; y < 30; ++y)
      for (int x = 0; x < 260; ++x) surface.Row(y)[x] = random();
    const TPixelBuffer before = surface;
    const TRect clip = Rect(20, 6, 230, 25);
    TCanvas canvas;
    canvas.SetTarget(&surface, {0, 0}, clip);
    canvas.Font()->Assign(font);
    canvas.Font()->SetColor(RGB(0x12, 0xC0, 0x7F));
    canvas.TextOut(3, 4, text);
    int inked = 0;
    for (int y = 0; y < 30; ++y)
      for (int x = 0; x < 260; ++x) {
        const uint32_t coverage = black.Pixel(x, y) & 0xFF;
        const bool inside = clip.Contains(Point(x, y));
        const uint32_t want = inside && coverage ? Over(0x12C07Fu | (coverage << 24), before.Pixel(x, y))
                                                 : before.Pixel(x, y);
        ASSERT_EQ(surface.Pixel(x, y), want) << "style " << style << " at " << x << "," << y;
        if (inside && coverage) ++inked;
      }
    EXPECT_GT(inked, 300) << style;
  }
}

// Lines are shaped once and kept a while: captions measured and then drawn, or drawn on every
// repaint. Whether a line is kept, dropped for newer ones or too long to keep, and whatever lines
// it is like (one the start of another), it measures and draws as when it was first shaped.
TEST(TextCache, KeptShapedLinesMeasureAndDrawAsFreshOnes) {
  const TFont font = FontOf(PrivateSans(), -14);
  std::vector<String> lines = {u"Loading", u"Loading...", u"Loading.", u"AV", u"VA", u""};
  for (int i = 0; i < 40; ++i) lines.push_back(u"File " + String(static_cast<size_t>(i % 7), u'W') + u" of 40: " + String(1, static_cast<char16_t>(u'a' + i % 26)));
  lines.push_back(String(600, u'x') + u"AV");  // longer than any kept line
  std::vector<TSize> extents;
  std::vector<Coverage> drawn;
  for (const String& l : lines) {
    extents.push_back(Measure(font, l));
    drawn.push_back(DrawText(font, l, 120, 24));
  }
  // Back to front, then each twice in a row, then every third: kept, dropped and shaped again.
  for (int turn = 0; turn < 3; ++turn)
    for (size_t k = 0; k < lines.size(); ++k) {
      const size_t i = turn == 0 ? lines.size() - 1 - k : turn == 1 ? k : (k * 3) % lines.size();
      for (int again = 0; again < (turn == 1 ? 2 : 1); ++again) {
        ASSERT_EQ(Measure(font, lines[i]), extents[i]) << "turn " << turn << " line " << i;
        ASSERT_EQ(DrawText(font, lines[i], 120, 24), drawn[i]) << "turn " << turn << " line " << i;
      }
    }
  EXPECT_NE(extents[0], extents[1]);
  EXPECT_NE(drawn[3], drawn[4]);
}
