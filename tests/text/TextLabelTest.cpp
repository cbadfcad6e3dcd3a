/*
 * Tests what TLabel paints into its window's surface and how much work the text cache saves when
 * it paints again. One helper builds a white panel and another puts a label on it; the tests then
 * change the label and read the surface back, often against DrawText painting the same text alone.
 * The cache tests compare snapshots of text::Counters taken around a step, so moving a snapshot
 * changes what is measured.
 */
#include <gtest/gtest.h>

#include <memory>

#include "TextFixture.h"
#include "platform/forms/GraphicControl.h"
#include "platform/forms/Label.h"
#include "platform/forms/Panel.h"
#include "platform/graphics/TextRender.h"

namespace {

// A white top-level panel standing in for the window.
std::unique_ptr<TPanel> WhiteWindow(int w, int h) {
  auto panel = std::make_unique<TPanel>(nullptr);
  panel->SetBounds(0, 0, w, h);
  panel->SetColor(clWhite);
  return panel;
}

// Stripes of two colours, one pixel each, so a pixel left alone is told from a repainted one.
class Stripes : public TGraphicControl {
public:
  using TGraphicControl::TGraphicControl;
  // Neighbouring pixels differ because the parity of x + y flips: (3, 4) is blue, (4, 4) yellow.
  static TColor At(int x, int y) { return (x + y) % 2 ? RGB(0, 0, 200) : RGB(230, 230, 0); }
  void Paint() override {
    for (int y = 0; y < Height(); ++y)
      for (int x = 0; x < Width(); ++x) Canvas()->SetPixels(x, y, At(x, y));
  }
};

// The label's part of the window, as coverage of black on white.
Coverage LabelInk(TPanel& window, const TLabel& label) {
  return InkOf(*window.Surface(), label.Left(), label.Top(), label.Width(), label.Height());
}

// Leftmost and rightmost columns holding ink; {-1, -1} when none.
std::pair<int, int> InkedColumns(const Coverage& c) {
  int first = -1, last = -1;
  for (int x = 0; x < c.width; ++x)
    for (int y = 0; y < c.height; ++y)
      if (c.At(x, y) > 0) {
        if (first < 0) first = x;
        last = x;
        // One inked pixel settles the column; the scan goes on with the next x so that last ends
        // at the rightmost.
        break;
      }
  return {first, last};
}

std::unique_ptr<TLabel> MakeLabel(TPanel* parent, const TRect& bounds, const String& caption) {
  auto label = std::make_unique<TLabel>(nullptr);
  label->SetBounds(bounds.Left, bounds.Top, bounds.Width(), bounds.Height());
  label->SetColor(clWhite);
  label->Font()->Assign(FontOf(PrivateSans(), -13));
  label->SetCaption(caption);
  // The parent comes last, so the label joins the window with its bounds, colour, font and caption
  // already set.
  label->SetParent(parent);
  return label;
}

}  // namespace

TEST(TextLabel, AlignmentPlacesTheCaptionAcrossTheLabel) {
  auto window = WhiteWindow(220, 40);
  auto label = MakeLabel(window.get(), Bounds(10, 5, 180, 20), u"12.5 MB of 80 MB");
  TCanvas measure;
  measure.Font()->Assign(*label->Font());
  const int textWidth = measure.TextWidth(label->Caption());
  // Between these limits the three starting points lie well apart: a width of 100 gives 0, 80 and
  // 40.
  ASSERT_GT(textWidth, 40);
  ASSERT_LT(textWidth, 180);

  struct Case {
    TAlignment alignment;
    int left;  // where the text cell starts
  } cases[] = {{taLeftJustify, 0}, {taRightJustify, 180 - textWidth}, {taCenter, (180 - textWidth) / 2}};
  for (const Case& c : cases) {
    label->SetAlignment(c.alignment);
    const Coverage ink = LabelInk(*window, *label);
    // The same caption drawn alone at the expected spot.
    EXPECT_EQ(ink, DrawText(*label->Font(), label->Caption(), 180, 20, c.left, 0)) << c.alignment;
    const auto [first, last] = InkedColumns(ink);
    ASSERT_GE(first, 0) << c.alignment;
    if (c.alignment == taLeftJustify) {
      // Up to two empty columns are allowed for the space a glyph leaves beside its ink.
      EXPECT_LE(first, 2);
    } else if (c.alignment == taRightJustify) {
      // Columns run from 0 to 179, so the ink must reach 177 or beyond.
      EXPECT_GE(last, 180 - 3);
    } else {
      EXPECT_NEAR((first + last) / 2.0, 90, 2.5);
    }
  }
  // Nothing outside the label was drawn on.
  const Coverage all = InkOf(*window->Surface(), 0, 0, 220, 40);
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 220; ++x)
      if (!label->BoundsRect().Contains({x, y})) {
        ASSERT_EQ(all.At(x, y), 0) << x << "," << y;
      }
}

TEST(TextLabel, ALongCaptionIsCutAtTheLabelsEdges) {
  auto window = WhiteWindow(120, 40);
  for (TAlignment a : {taLeftJustify, taRightJustify, taCenter}) {
    // Bounds takes a width and a height: the label covers columns 30 to 79 and rows 10 to 21.
    auto label = MakeLabel(window.get(), Bounds(30, 10, 50, 12), u"A caption far wider than its label");
    label->SetAlignment(a);
    const Coverage all = InkOf(*window->Surface(), 0, 0, 120, 40);
    long inside = 0;
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 120; ++x) {
        if (label->BoundsRect().Contains({x, y})) {
          inside += all.At(x, y);
        } else {
          ASSERT_EQ(all.At(x, y), 0) << a << " " << x << "," << y;
        }
      }
    // Without this a label that painted nothing would pass.
    EXPECT_GT(inside, 0) << a;
    // Taken off the window before it is destroyed, so the next alignment is tested with one label
    // there.
    label->SetParent(nullptr);
  }
}

TEST(TextLabel, ATransparentLabelChangesOnlyItsGlyphPixels) {
  auto window = WhiteWindow(120, 30);
  Stripes stripes(nullptr);
  stripes.SetBounds(0, 0, 120, 30);
  // The stripes join the window before the label, so they are painted beneath it.
  stripes.SetParent(window.get());
  auto label = MakeLabel(window.get(), Bounds(4, 4, 110, 20), u"Game up to date");
  label->Font()->SetColor(clRed);
  label->SetTransparent(true);

  int touched = 0;
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 120; ++x) {
      const TColor bg = Stripes::At(x, y), got = ColorFromPixel(window->Surface()->Pixel(x, y));
      if (got == bg) continue;
      ++touched;
      ASSERT_TRUE(label->BoundsRect().Contains({x, y})) << x << "," << y;
      // Somewhere between the stripe and red, channel by channel.
      for (auto channel : {GetRValue, GetGValue, GetBValue}) {
        // Over the stripe (230, 230, 0) red text may give 230 to 255 in red, 0 to 230 in green and
        // 0 in blue.
        const int b = channel(bg), r = channel(clRed), g = channel(got);
        ASSERT_GE(g, std::min(b, r)) << x << "," << y;
        ASSERT_LE(g, std::max(b, r)) << x << "," << y;
      }
    }
  EXPECT_GT(touched, 20);

  // Opaque again: the label's own colour under the text, not the stripes.
  label->SetTransparent(false);
  for (int y = 4; y < 24; ++y)
    for (int x = 4; x < 114; ++x) {
      const TColor got = ColorFromPixel(window->Surface()->Pixel(x, y));
      // A half-covered pixel is about (255, 127, 127), with green and blue equal, while both
      // stripe colours have them apart.
      ASSERT_EQ(GetGValue(got), GetBValue(got)) << x << "," << y;  // white or white-to-red only
    }
}

TEST(TextLabel, ACaptionChangeRepaintsTheLabel) {
  auto window = WhiteWindow(100, 24);
  auto label = MakeLabel(window.get(), Bounds(0, 0, 100, 24), u"1%");
  const Coverage one = LabelInk(*window, *label);
  ASSERT_GT(one.Sum(), 0);
  label->SetCaption(u"99%");
  const Coverage ninetyNine = LabelInk(*window, *label);
  EXPECT_NE(ninetyNine, one);
  // Equality with a fresh drawing also proves that no pixel of the old 1% is left.
  EXPECT_EQ(ninetyNine, DrawText(*label->Font(), u"99%", 100, 24));
  label->SetCaption(u"");
  EXPECT_EQ(LabelInk(*window, *label).Sum(), 0);
}

TEST(TextCache, RepaintingALabelLoadsNoFaceAndRendersNoGlyphAgain) {
  auto window = WhiteWindow(200, 30);
  auto label = MakeLabel(window.get(), Bounds(0, 0, 200, 30), u"");
  // A size no other test uses, so its face is opened here.
  label->Font()->SetHeight(-23);
  label->SetAlignment(taRightJustify);
  // Taken after the size change and before the first caption: the empty label has not opened the
  // new size yet, so the one load falls between the two snapshots.
  const text::TextCounters before = text::Counters();
  label->SetCaption(u"Speed: 1.25 MB/s");
  const text::TextCounters first = text::Counters();
  EXPECT_EQ(first.faceLoads, before.faceLoads + 1);
  EXPECT_GT(first.glyphRenders, before.glyphRenders);
  const Coverage painted = LabelInk(*window, *label);

  for (int i = 0; i < 1000; ++i) label->Repaint();
  const text::TextCounters after = text::Counters();
  EXPECT_EQ(after.faceLoads, first.faceLoads);
  EXPECT_EQ(after.glyphRenders, first.glyphRenders);
  EXPECT_EQ(after.faceMatches, first.faceMatches);
  EXPECT_EQ(LabelInk(*window, *label), painted);

  // A new caption renders only the glyphs not seen before: here the one '9'.
  label->SetCaption(u"Speed: 9.25 MB/s");
  const text::TextCounters changed = text::Counters();
  EXPECT_EQ(changed.faceLoads, first.faceLoads);
  EXPECT_EQ(changed.glyphRenders, first.glyphRenders + 1);
}

TEST(TextCache, SizesBeyondTheCachesRoomAreDroppedOldestFirstAndReopenedAlike) {
  const String text = u"Update 3 of 7";
  const TFont first = FontOf(PrivateSans(), 41);
  const Coverage original = DrawText(first, text, 400, 60);
  // Many more sizes than the cache keeps.
  for (int h = 42; h < 42 + 100; ++h) DrawText(FontOf(PrivateSans(), h), text, 8, 8);
  const text::TextCounters before = text::Counters();
  EXPECT_EQ(DrawText(first, text, 400, 60), original);
  // One load means that height 41 had been dropped, and the equal picture above that reopening it
  // changed nothing.
  EXPECT_EQ(text::Counters().faceLoads, before.faceLoads + 1);
  // The size just drawn is kept.
  const text::TextCounters again = text::Counters();
  // 141 is the last height of the loop (42 + 99). It survives the reopening of 41 as one of the
  // newest, so no load is due.
  DrawText(FontOf(PrivateSans(), 141), text, 8, 8);
  EXPECT_EQ(text::Counters().faceLoads, again.faceLoads);
}
