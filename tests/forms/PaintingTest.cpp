/*
 * Controls are placed on an off-screen window and checked by reading single pixels back after each
 * change. A swatch that floods its canvas shows clipping, stacking order, hiding and hit testing,
 * because any colour outside its visible area is a mistake. Images and labels are then checked for
 * sizing, placement, blending and transparency against the window's background, which is black
 * unless a test gives another colour. Coordinates passed to At are the window's, so a nested
 * control's position has to be added to its parent's.
 */
#include <gtest/gtest.h>

#include "FormsTestSupport.h"
#include "platform/forms/GraphicControl.h"
#include "platform/forms/Image.h"
#include "platform/forms/Label.h"

namespace {
// Fills its whole canvas with one colour and counts its paints.
class Swatch : public TGraphicControl {
public:
  Swatch(TComponent* owner, TColor c) : TGraphicControl(owner), colour(c) {}
  void Paint() override {
    // Counted before the canvas is touched, so a call on a control without a parent counts too.
    ++paints;
    Canvas()->Brush()->SetColor(colour);
    // Far larger than any control here, so only the clip decides which pixels take the colour.
    Canvas()->FillRect(Rect(-100, -100, 1000, 1000));
  }
  TColor colour;
  int paints = 0;
};
}  // namespace

TEST(Painting, AGraphicControlWithoutParentPaintsNothingAndDoesNotFail) {
  Swatch lonely(nullptr, clRed);
  lonely.SetBounds(0, 0, 10, 10);
  lonely.Paint();
  EXPECT_EQ(lonely.paints, 1);
  EXPECT_EQ(lonely.Canvas()->Target(), nullptr);
  EXPECT_EQ(lonely.Canvas()->Pixels(0, 0), clNone);
  // Neither call has a window to reach here; the test only needs them to return.
  lonely.Invalidate();
  lonely.Repaint();

  auto window = Window(20, 20);
  lonely.SetParent(window.get());
  EXPECT_EQ(At(*window, 5, 5), clRed);
  // Taking the control away must also bring back the background it covered.
  lonely.SetParent(nullptr);
  EXPECT_EQ(At(*window, 5, 5), clBlack);
}

TEST(Painting, ACanvasIsClippedToTheControlAndItsParents) {
  auto window = Window(30, 30);
  TPanel panel(nullptr);
  panel.SetBounds(10, 10, 10, 10);
  panel.SetColor(clBlue);
  panel.SetParent(window.get());
  Swatch swatch(nullptr, clRed);
  // In window coordinates this is (15,8) to (35,12). The panel ends at x 20 and starts at y 10, so
  // only 5 by 2 pixels may turn red.
  swatch.SetBounds(5, -2, 20, 4);  // hangs out of the panel on the right and top
  swatch.SetParent(&panel);
  // Direct painting, as a control does from its setters.
  swatch.Paint();
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 30; ++x) {
      const bool inPanel = x >= 10 && x < 20 && y >= 10 && y < 20;
      const bool inSwatch = x >= 15 && x < 35 && y >= 8 && y < 12;
      const TColor expected = inPanel ? (inSwatch ? clRed : clBlue) : clBlack;
      ASSERT_EQ(At(*window, x, y), expected) << x << "," << y;
    }
}

TEST(Painting, HiddenControlsPaintNothing) {
  auto window = Window(10, 10);
  Swatch swatch(nullptr, clRed);
  swatch.SetBounds(0, 0, 10, 10);
  swatch.SetParent(window.get());
  ASSERT_EQ(At(*window, 1, 1), clRed);
  swatch.SetVisible(false);
  EXPECT_EQ(At(*window, 1, 1), clBlack);
  // Called directly, as a setter might do, so being hidden has to stop the drawing even without a
  // repaint request.
  swatch.Paint();
  EXPECT_EQ(At(*window, 1, 1), clBlack);
  swatch.SetVisible(true);
  EXPECT_EQ(At(*window, 1, 1), clRed);
}

TEST(Painting, RepaintingALowerControlKeepsTheOnesAboveOnTop) {
  auto window = Window(10, 10);
  Swatch below(nullptr, clRed), above(nullptr, clLime);
  below.SetBounds(0, 0, 6, 6);
  // The two overlap from (3,3) to (5,5). Point (4,4) therefore shows which one is on top, and
  // (1,1) belongs to the lower one alone.
  above.SetBounds(3, 3, 6, 6);
  below.SetParent(window.get());
  above.SetParent(window.get());
  // Attaching may already have painted it, so only the increase from here counts.
  const int abovePaints = above.paints;
  below.colour = clYellow;
  below.Invalidate();
  EXPECT_EQ(At(*window, 1, 1), clYellow);
  EXPECT_EQ(At(*window, 4, 4), clLime);
  EXPECT_GT(above.paints, abovePaints);
  // Only the invalidated area was redrawn: the surface's dirty area says so.
  window->Surface()->TakeDirty();
  below.Invalidate();
  // The upper swatch reaches to (9,9), yet the dirty area ends at 6: its part of the redraw is
  // clipped to the area of the lower one.
  EXPECT_EQ(window->Surface()->TakeDirty(), Rect(0, 0, 6, 6));
}

TEST(Painting, ControlAtPosFindsTheTopmostVisibleChild) {
  auto window = Window(10, 10);
  Swatch a(nullptr, clRed), b(nullptr, clLime), hidden(nullptr, clBlue);
  a.SetBounds(0, 0, 6, 6);
  b.SetBounds(3, 3, 6, 6);
  hidden.SetBounds(0, 0, 10, 10);
  // Added last and as large as the window, it would win at every point if hidden controls were
  // considered.
  hidden.SetVisible(false);
  a.SetParent(window.get());
  b.SetParent(window.get());
  hidden.SetParent(window.get());
  EXPECT_EQ(window->ControlAtPos(Point(4, 4), false), &b);
  EXPECT_EQ(window->ControlAtPos(Point(1, 1), false), &a);
  EXPECT_EQ(window->ControlAtPos(Point(9, 0), false), nullptr);
  b.SetEnabled(false);
  // With false as second argument a disabled control is passed over and the one beneath is found;
  // with true it is returned.
  EXPECT_EQ(window->ControlAtPos(Point(4, 4), false), &a);
  EXPECT_EQ(window->ControlAtPos(Point(4, 4), true), &b);
  TPanel panel(nullptr);
  panel.SetBounds(0, 0, 2, 2);
  panel.SetParent(window.get());
  // The panel lies on top at (1,1), but is reported only when the third argument asks for it.
  EXPECT_EQ(window->ControlAtPos(Point(1, 1), false), &a);
  EXPECT_EQ(window->ControlAtPos(Point(1, 1), false, true), &panel);
}

TEST(Painting, FreeingAParentDetachesItsChildren) {
  // Declared outside the block so that it outlives its parent. A parent pointer left in place
  // would make the Paint below reach into a destroyed window.
  Swatch child(nullptr, clRed);
  {
    auto window = Window(5, 5);
    child.SetParent(window.get());
  }
  EXPECT_EQ(child.Parent(), nullptr);
  child.Paint();
}

TEST(Image, AutoSizeTakesThePictureSize) {
  auto window = Window(50, 50);
  TImage image(nullptr);
  image.SetParent(window.get());
  image.SetBounds(2, 3, 10, 10);
  image.SetAutoSize(true);
  EXPECT_EQ(image.Width(), 10);  // empty picture: size stays
  // With auto size already on, assigning the picture is enough to resize the image.
  image.Picture()->Assign(SolidPng(30, 20, clRed).get());
  EXPECT_EQ(image.Width(), 30);
  EXPECT_EQ(image.Height(), 20);
  EXPECT_EQ(image.Left(), 2);

  TImage fixed(nullptr);
  fixed.SetBounds(0, 0, 10, 10);
  fixed.Picture()->Assign(SolidPng(30, 20, clRed).get());
  EXPECT_EQ(fixed.Width(), 10);
  // The opposite order: the picture is there first, and switching auto size on applies its size at
  // once.
  fixed.SetAutoSize(true);
  EXPECT_EQ(fixed.Width(), 30);
}

TEST(Image, PaintsItsPictureWithAlphaOverWhatIsBelow) {
  auto window = Window(10, 10, RGB(0, 0, 200));
  TImage image(nullptr);
  image.SetBounds(1, 1, 8, 8);
  image.SetParent(window.get());
  EXPECT_EQ(At(*window, 2, 2), RGB(0, 0, 200));  // empty picture paints nothing
  image.Picture()->Assign(SolidPng(4, 4, RGB(200, 0, 0), 128).get());
  const TColor mixed = At(*window, 2, 2);
  // 200 * 128 / 255 is about 100.4 for red, and 200 * 127 / 255 about 99.6 for the blue below, so
  // a rounding step of 1 is allowed.
  EXPECT_NEAR(GetRValue(mixed), 100, 1);
  EXPECT_NEAR(GetBValue(mixed), 100, 1);
  EXPECT_EQ(At(*window, 6, 6), RGB(0, 0, 200));  // outside the picture, inside the image

  // A picture change repaints the area afresh, so alpha does not pile up.
  image.Picture()->Assign(SolidPng(4, 4, RGB(200, 0, 0), 128).get());
  // Blending over the previous result instead of the background would give a red of about 150.
  EXPECT_EQ(At(*window, 2, 2), mixed);

  image.SetStretch(true);
  // The image covers (1,1) to (8,8), so this is its last pixel, which the 4 by 4 picture reaches
  // only when stretched.
  EXPECT_EQ(At(*window, 8, 8), mixed);
  image.Picture()->Assign(static_cast<const TPicture*>(nullptr));
  EXPECT_EQ(At(*window, 2, 2), RGB(0, 0, 200));
}

TEST(Image, CenterAndProportionalPlaceThePicture) {
  auto window = Window(12, 6);
  TImage image(nullptr);
  image.SetBounds(0, 0, 12, 6);
  image.SetParent(window.get());
  image.SetCenter(true);
  image.Picture()->Assign(SolidPng(2, 2, clWhite).get());
  // (12 - 2) / 2 = 5 and (6 - 2) / 2 = 2 give the picture's top left corner.
  EXPECT_EQ(At(*window, 5, 2), clWhite);
  EXPECT_EQ(At(*window, 4, 2), clBlack);
  image.SetStretch(true);
  image.SetProportional(true);  // 6 x 6 in the middle
  // The height limits the scale to 6 / 2 = 3, and (12 - 6) / 2 = 3 leaves columns 3 to 8 for the
  // picture.
  EXPECT_EQ(At(*window, 3, 0), clWhite);
  EXPECT_EQ(At(*window, 8, 5), clWhite);
  EXPECT_EQ(At(*window, 2, 0), clBlack);
  EXPECT_EQ(At(*window, 9, 0), clBlack);
}

TEST(Label, CaptionChangesAreReadBack) {
  TLabel label(nullptr);
  label.SetCaption(u"Loading...");
  EXPECT_EQ(label.Caption(), u"Loading...");
  label.Font()->SetHeight(-15);
  label.Font()->SetStyle(fsBold);
  // A negative height is a character height in pixels: 15 * 72 / 96 = 11.25 points, read back as
  // 11.
  EXPECT_EQ(label.Font()->Size(), 11);
  label.SetAlignment(taRightJustify);
  EXPECT_EQ(label.Alignment(), taRightJustify);
}

TEST(Label, ATransparentLabelLeavesTheBackground) {
  auto window = Window(10, 10);
  TLabel label(nullptr);
  label.SetColor(clWhite);
  label.SetParent(window.get());
  // No bounds are set, so the point relies on the label's initial size covering it.
  EXPECT_EQ(At(*window, 1, 1), clWhite);
  label.SetTransparent(true);
  EXPECT_EQ(At(*window, 1, 1), clBlack);
}
