#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "TextFixture.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Canvas.h"
#include "platform/graphics/TextRender.h"

namespace {

// Rows [first, last] that hold any ink; {-1, -1} when none.
std::pair<int, int> InkedRows(const Coverage& c) {
  int first = -1, last = -1;
  for (int y = 0; y < c.height; ++y)
    for (int x = 0; x < c.width; ++x)
      if (c.At(x, y) > 0) {
        if (first < 0) first = y;
        last = y;
        break;
      }
  return {first, last};
}

TSize Extent(const TFont& font, const String& s) {
  TCanvas canvas;  // measuring needs no surface
  canvas.Font()->Assign(font);
  return canvas.TextExtent(s);
}

}  // namespace

TEST(TextHeights, ANegativeHeightIsTheEmAndAPositiveOneTheCell) {
  const CellMetrics m13 = Metrics(kDejaVuSans, 13);
  struct Case {
    int height;
    int expectedCell;
  } cases[] = {
      {-13, m13.ascent + m13.descent},
      {13, 13},
      {-20, Metrics(kDejaVuSans, 20).ascent + Metrics(kDejaVuSans, 20).descent},
      {20, 20},
      {0, Metrics(kDejaVuSans, 16).ascent + Metrics(kDejaVuSans, 16).descent},
  };
  for (const Case& c : cases) {
    const TFont font = FontOf(PrivateSans(), c.height);
    EXPECT_EQ(Extent(font, u"Hg").cy, c.expectedCell) << c.height;
    EXPECT_EQ(Extent(font, u"").cy, c.expectedCell) << c.height;
    EXPECT_EQ(Extent(font, u"").cx, 0) << c.height;
  }
  // The em height: DejaVu's usWinAscent + usWinDescent exceed its em, so the cell is taller.
  ASSERT_GT(m13.winAscent + m13.winDescent, m13.unitsPerEm);

  // -13 draws exactly what FreeType draws at 13 pixels per em.
  int advance = 0;
  const Coverage plain13 = RenderPlain(kDejaVuSans, 13, U"HHxH", 80, 20, &advance);
  EXPECT_EQ(DrawText(FontOf(PrivateSans(), -13), u"HHxH", 80, 20), plain13);
  EXPECT_EQ(Extent(FontOf(PrivateSans(), -13), u"HHxH").cx, advance);
  // 0 is the default 16-pixel character height.
  EXPECT_EQ(DrawText(FontOf(PrivateSans(), 0), u"HHxH", 80, 24), RenderPlain(kDejaVuSans, 16, U"HHxH", 80, 24));

  // 13 fits ascent and descent into 13 rows: smaller glyphs than -13, all ink inside the cell.
  const Coverage cell13 = DrawText(FontOf(PrivateSans(), 13), u"Hg", 40, 30);
  const Coverage em13 = DrawText(FontOf(PrivateSans(), -13), u"Hg", 40, 30);
  const auto [cellTop, cellBottom] = InkedRows(cell13);
  const auto [emTop, emBottom] = InkedRows(em13);
  ASSERT_GE(cellTop, 0);
  EXPECT_LT(cellBottom - cellTop, emBottom - emTop);
  EXPECT_LT(cellBottom, 13);
  EXPECT_LT(Extent(FontOf(PrivateSans(), 13), u"HHHH").cx, Extent(FontOf(PrivateSans(), -13), u"HHHH").cx);
}

TEST(TextCanvas, TextIsBlendedInTheFontColourInsideTheClipOnly) {
  const TFont font = FontOf(PrivateSans(), -18);
  TPixelBuffer full = WhiteBuffer(100, 30);
  TCanvas whole(&full);
  whole.Font()->Assign(font);
  whole.Font()->SetColor(clRed);
  whole.TextOut(5, 3, u"Clip me");

  bool solid = false;
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 100; ++x) {
      const std::uint32_t p = full.Pixel(x, y);
      // Red over white: red stays full, green and blue drop together by the coverage.
      ASSERT_EQ((p >> 16) & 0xFF, 0xFFu) << x << "," << y;
      ASSERT_EQ((p >> 8) & 0xFF, p & 0xFF) << x << "," << y;
      if ((p & 0xFFFFFF) == 0xFF0000) solid = true;
    }
  EXPECT_TRUE(solid);

  // The same text through a canvas whose origin is moved and whose clip is a window on the line.
  TPixelBuffer clipped = WhiteBuffer(100, 30);
  TCanvas part;
  part.SetTarget(&clipped, {10, 2}, Rect(10, 4, 40, 14));  // canvas coordinates; surface (20, 6)-(50, 16)
  part.Font()->Assign(font);
  part.Font()->SetColor(clRed);
  part.TextOut(-5, 1, u"Clip me");
  int inkInside = 0;
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 100; ++x) {
      const bool inside = x >= 20 && x < 50 && y >= 6 && y < 16;
      const std::uint32_t expected = inside ? full.Pixel(x, y) : 0xFFFFFFFFu;
      ASSERT_EQ(clipped.Pixel(x, y), expected) << x << "," << y;
      if (inside && expected != 0xFFFFFFFFu) ++inkInside;
    }
  EXPECT_GT(inkInside, 0);

  // A system colour is resolved; "no colour" and a detached canvas draw nothing.
  Coverage windowText = DrawText(font, u"Clip me", 100, 30, 5, 3);
  TPixelBuffer sys = WhiteBuffer(100, 30);
  TCanvas sysCanvas(&sys);
  sysCanvas.Font()->Assign(font);
  sysCanvas.Font()->SetColor(clWindowText);
  sysCanvas.TextOut(5, 3, u"Clip me");
  EXPECT_EQ(InkOf(sys, 0, 0, 100, 30), windowText);
  sysCanvas.Font()->SetColor(clNone);
  TPixelBuffer none = WhiteBuffer(100, 30);
  sysCanvas.SetTarget(&none);
  sysCanvas.TextOut(5, 3, u"Clip me");
  EXPECT_EQ(InkOf(none, 0, 0, 100, 30).Sum(), 0);
  TCanvas detached;
  detached.TextOut(0, 0, u"nowhere");
}

TEST(TextCanvas, ABitmapsCanvasDrawsText) {
  TBitmap bmp;
  bmp.SetSize(60, 20);
  bmp.Canvas()->Brush()->SetColor(clWhite);
  bmp.Canvas()->FillRect(Rect(0, 0, 60, 20));
  bmp.Canvas()->Font()->Assign(FontOf(PrivateSans(), -13));
  bmp.Canvas()->TextOut(2, 2, u"HHxH");
  const Coverage plain = RenderPlain(kDejaVuSans, 13, U"HHxH", 60, 20);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 60; ++x) {
      const int expected = (x >= 2 && y >= 2) ? plain.At(x - 2, y - 2) : 0;
      ASSERT_EQ(255 - GetRValue(bmp.Pixel(x, y)), expected) << x << "," << y;
    }
}

TEST(TextShaping, CyrillicIsDrawnWithTheFacesOwnGlyphs) {
  const std::u32string word32 = U"Привет";
  const Coverage plain = RenderPlain(kDejaVuSans, 16, word32, 90, 24);
  const Coverage drawn = DrawText(FontOf(PrivateSans(), -16), u"Привет", 90, 24);
  ASSERT_GT(drawn.Sum(), 0);
  EXPECT_EQ(drawn, plain);
  // Not the face's "missing glyph" box six times over.
  EXPECT_NE(drawn, RenderPlain(kDejaVuSans, 16, U"\U000F0000\U000F0000\U000F0000\U000F0000\U000F0000\U000F0000", 90, 24));
}

TEST(TextShaping, LoneSurrogatesAreDrawnAsReplacementCharacters) {
  const TFont font = FontOf(PrivateSans(), -14);
  const String replacement = u"a\uFFFDb";
  const int replacementWidth = Extent(font, replacement).cx;
  ASSERT_GT(replacementWidth, Extent(font, u"ab").cx);
  const Coverage replaced = DrawText(font, replacement, 80, 24);
  struct Case {
    const char* what;
    String text;
  } cases[] = {
      {"lone high", String(u"a") + char16_t(0xD800) + u"b"},
      {"lone low", String(u"a") + char16_t(0xDC00) + u"b"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Extent(font, c.text).cx, replacementWidth) << c.what;
    EXPECT_EQ(DrawText(font, c.text, 80, 24), replaced) << c.what;
  }
  // At the ends and doubled: still drawn, still measured.
  for (const String& odd : {String(1, char16_t(0xD83D)), String(1, char16_t(0xDFFF)),
                            String{char16_t(0xD800), char16_t(0xD800)}, String{char16_t(0xDC00), char16_t(0xD800)}}) {
    EXPECT_GT(Extent(font, odd).cx, 0);
    EXPECT_GT(DrawText(font, odd, 80, 24).Sum(), 0);
  }
}

TEST(TextQuality, NonAntialiasedDrawsWholePixelsAndEveryOtherQualitySmoothEdges) {
  for (TFontQuality q : {fqDefault, fqDraft, fqProof, fqNonAntialiased, fqAntialiased, fqClearType, fqClearTypeNatural}) {
    TFont font = FontOf(PrivateSans(), -15);
    font.SetQuality(q);
    const Coverage c = DrawText(font, u"Ready. 100%", 120, 24);
    const long partial = std::count_if(c.pixels.begin(), c.pixels.end(), [](std::uint8_t v) { return v > 0 && v < 255; });
    const long full = std::count(c.pixels.begin(), c.pixels.end(), std::uint8_t{255});
    if (q == fqNonAntialiased) {
      EXPECT_EQ(partial, 0) << q;
      EXPECT_GT(full, 0) << q;
    } else {
      EXPECT_GT(partial, 0) << q;
    }
  }
}

TEST(TextThreads, CanvasesOnSeveralThreadsDrawWhatOneThreadDraws) {
  // Every thread walks through sizes not drawn before, the others close behind on the same ones, so
  // faces are opened, glyphs rendered and old sizes dropped while other threads draw.
  constexpr int kThreads = 4, kSizes = 40;
  const String text = u"Checking 9876 files: Ærø, Привет, ½";
  auto heightOf = [](int t, int i) { return -(30 + (i + t * 3) % kSizes); };
  std::vector<std::vector<Coverage>> drawn(kThreads);
  std::vector<std::vector<TSize>> measured(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kSizes; ++i) {
        const TFont font = FontOf(PrivateSans(), heightOf(t, i));
        measured[t].push_back(Extent(font, text));
        drawn[t].push_back(DrawText(font, text, 700, 90));
      }
    });
  for (auto& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t)
    for (int i = 0; i < kSizes; ++i) {
      const TFont font = FontOf(PrivateSans(), heightOf(t, i));
      ASSERT_EQ(measured[t][i], Extent(font, text)) << t << " " << i;
      ASSERT_EQ(drawn[t][i], DrawText(font, text, 700, 90)) << t << " " << i;
    }
}

TEST(TextStyles, UnderlineAndStrikeOutAddAStrokeAcrossTheLineAndNothingElse) {
  const String text = u"Read more";
  const TFont plainFont = FontOf(PrivateSans(), -16);
  const Coverage plain = DrawText(plainFont, text, 120, 30, 3, 2);
  const int width = Extent(plainFont, text).cx;
  const text::FaceInfo face = text::DescribeFace(plainFont);
  const int baseline = 2 + face.ascent;
  struct Case {
    TFontStyle style;
    bool below;  // the stroke lies under the baseline (underline) or over it (strike-out)
  } cases[] = {{fsUnderline, true}, {fsStrikeOut, false}};
  for (const Case& c : cases) {
    const Coverage styled = DrawText(FontOf(PrivateSans(), -16, c.style), text, 120, 30, 3, 2);
    int strokeRows = 0;
    for (int y = 0; y < 30; ++y) {
      bool changed = false, full = true;
      for (int x = 0; x < 120; ++x) {
        if (styled.At(x, y) != plain.At(x, y)) changed = true;
        if (x >= 3 && x < 3 + width && styled.At(x, y) != 255) full = false;
        if (x < 3 || x >= 3 + width) {
          ASSERT_EQ(styled.At(x, y), plain.At(x, y)) << c.style << " " << x << "," << y;
        }
      }
      if (!changed) continue;
      // Every row that changed is a stroke row: solid across the advance, on its side of the baseline,
      // inside the cell.
      EXPECT_TRUE(full) << c.style << " row " << y;
      EXPECT_EQ(y >= baseline, c.below) << c.style << " row " << y;
      EXPECT_LT(y, 2 + face.ascent + face.descent) << c.style;
      EXPECT_GE(y, 2) << c.style;
      ++strokeRows;
    }
    EXPECT_GE(strokeRows, 1) << c.style;
    EXPECT_LE(strokeRows, 3) << c.style;
  }
}
