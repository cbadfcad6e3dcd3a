/*
 * Pictures and bitmaps with known colours are drawn through canvases, and the results are compared
 * pixel by pixel. The cases cover alpha blending, palette transparency, stretching, copying
 * between canvases, and clipping when a canvas is only a window onto a larger surface. Draw blends
 * by alpha, while CopyRect takes the pixels as they are, and several tests rely on that
 * difference. Targets are often larger than the drawn area, so that the surplus pixels reveal
 * drawing outside it.
 */
#include <gtest/gtest.h>

#include <memory>

#include <cstdlib>

#include "PngFixture.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Canvas.h"
#include "platform/graphics/PngImage.h"

namespace {

// A bitmap filled with one colour, to draw on.
void Fill(TBitmap& bmp, int w, int h, TColor c) {
  bmp.SetSize(w, h);
  bmp.Canvas()->Brush()->SetColor(c);
  bmp.Canvas()->FillRect(Rect(0, 0, w, h));
}

// A w x 1 truecolour image whose pixel x has red 10*x+10, and alpha when given.
std::unique_ptr<TPngImage> Columns(int w, int alpha = -1) {
  auto png = std::make_unique<TPngImage>();
  // Without an alpha argument the image has no alpha channel, which is why AlphaScanline is
  // touched only in the other case.
  png->CreateBlank(alpha < 0 ? COLOR_RGB : COLOR_RGBALPHA, 8, w, 1);
  for (int x = 0; x < w; ++x) {
    // Three bytes per pixel in the order blue, green, red, so + 2 is the red one. Blue and green
    // keep the zero of the blank image. The value fits a byte up to x = 24, which limits w to 25.
    png->Scanline(0)[x * 3 + 2] = static_cast<uint8_t>(10 * x + 10);
    if (alpha >= 0) png->AlphaScanline(0)[x] = static_cast<uint8_t>(alpha);
  }
  return png;
}

}  // namespace

TEST(Drawing, HalfTransparentPngBlendsWithTheBackground) {
  TBitmap bmp;
  Fill(bmp, 4, 4, RGB(50, 100, 250));
  TPngImage png;
  png.CreateBlank(COLOR_RGBALPHA, 8, 2, 2);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 2; ++x) {
      uint8_t* p = png.Scanline(y) + x * 3;
      p[0] = 0;    // blue
      p[1] = 200;  // green
      p[2] = 200;  // red
      // The left column is half transparent; on the right, the upper pixel has alpha 0 and the
      // lower one 255. Drawn at (1,1), these two land on (2,1) and (2,2).
      png.AlphaScanline(y)[x] = static_cast<uint8_t>(x == 0 ? 128 : (y == 0 ? 0 : 255));
    }
  bmp.Canvas()->Draw(1, 1, &png);
  // out = src*a + dst*(1-a), a = 128/255
  auto blend = [](int s, int d) { return (s * 128 + d * 127) / 255.0; };
  TColor half = bmp.Pixel(1, 1);
  // The sums come to about 125.3 for red, 150.2 for green and 124.5 for blue; the tolerance leaves
  // the rounding direction open.
  EXPECT_NEAR(GetRValue(half), blend(200, 50), 1.0);
  EXPECT_NEAR(GetGValue(half), blend(200, 100), 1.0);
  EXPECT_NEAR(GetBValue(half), blend(0, 250), 1.0);
  EXPECT_EQ(bmp.Pixel(2, 1), RGB(50, 100, 250));  // alpha 0: untouched
  EXPECT_EQ(bmp.Pixel(2, 2), RGB(200, 200, 0));   // alpha 255: replaced
  EXPECT_EQ(bmp.Pixel(0, 0), RGB(50, 100, 250));
  EXPECT_EQ(bmp.Pixel(3, 3), RGB(50, 100, 250));
}

TEST(Drawing, TransparentColourAndPaletteAlphaAreHonoured) {
  PngFixture f;
  f.width = 3;
  f.height = 1;
  f.colorType = 3;
  // Three entries of red, green and blue: pure red, pure green and pure blue. The alpha list below
  // runs parallel to them, and the row names one entry per pixel.
  f.palette = {255, 0, 0, 0, 255, 0, 0, 0, 255};
  f.trnsAlpha = {255, 0, 51};
  f.rows = {0, 1, 2};
  std::vector<uint8_t> bytes = EncodeFixture(f);
  TPngImage png;
  png.LoadFromBytes(bytes.data(), bytes.size());

  TBitmap bmp;
  Fill(bmp, 3, 1, clWhite);
  bmp.Canvas()->Draw(0, 0, &png);
  EXPECT_EQ(bmp.Pixel(0, 0), clRed);
  EXPECT_EQ(bmp.Pixel(1, 0), clWhite);  // fully transparent entry
  // 20 % blue over white
  EXPECT_NEAR(GetRValue(bmp.Pixel(2, 0)), 204, 1);
  // Blue is 255 in both the entry and the white below, so no rounding can change it, whereas red
  // drops to 255 * 0.8 = 204.
  EXPECT_EQ(GetBValue(bmp.Pixel(2, 0)), 255);

  // The palette colours stay and only their alpha is dropped, so the middle pixel, invisible
  // before, now shows its green.
  png.RemoveTransparency();
  bmp.Canvas()->Draw(0, 0, &png);
  EXPECT_EQ(bmp.Pixel(1, 0), clLime);
}

TEST(Drawing, StretchingIntoARectangleOnePixelNarrowerKeepsBothEdges) {
  auto pngOwner = Columns(5);
  TPngImage& png = *pngOwner;
  TBitmap bmp;
  Fill(bmp, 6, 1, clBlack);
  bmp.Canvas()->StretchDraw(Rect(0, 0, 4, 1), &png);
  // Nearest pixel centres: one inner column is dropped, never an edge.
  EXPECT_EQ(GetRValue(bmp.Pixel(0, 0)), 10);
  // The target centres fall at 0.625, 1.875, 3.125 and 4.375 in the source, which picks columns 0,
  // 1, 3 and 4. The reds are 10, 20, 40 and 50, and column 2 is the one left out.
  EXPECT_EQ(GetRValue(bmp.Pixel(3, 0)), 50);
  int distinct = 0;
  for (int x = 1; x < 4; ++x) distinct += GetRValue(bmp.Pixel(x, 0)) != GetRValue(bmp.Pixel(x - 1, 0));
  // Three changes among four pixels mean that no column was drawn twice in a row.
  EXPECT_EQ(distinct, 3);
  EXPECT_EQ(bmp.Pixel(4, 0), clBlack);  // nothing beyond the rectangle
}

TEST(Drawing, DrawInOwnSizeCopiesEveryPixel) {
  auto pngOwner = Columns(4);
  TPngImage& png = *pngOwner;
  TBitmap bmp;
  Fill(bmp, 6, 1, clBlack);
  // Placed one pixel in, which leaves a black pixel on either side as a guard.
  bmp.Canvas()->Draw(1, 0, &png);
  for (int x = 0; x < 4; ++x) EXPECT_EQ(GetRValue(bmp.Pixel(x + 1, 0)), 10 * x + 10);
  EXPECT_EQ(bmp.Pixel(0, 0), clBlack);
  EXPECT_EQ(bmp.Pixel(5, 0), clBlack);
}

TEST(Drawing, CopyRectIsClippedOnBothSides) {
  TBitmap src;
  src.SetSize(4, 4);
  // Each colour spells out its own position, so a copy shifted by one pixel cannot go unnoticed.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) src.SetPixel(x, y, RGB(static_cast<uint8_t>(x * 10 + 1), static_cast<uint8_t>(y * 10 + 1), 0));
  TBitmap dst;
  Fill(dst, 6, 6, clWhite);
  // The destination canvas is a window (1,1)-(5,5) onto the bitmap, clipped to its (0,0)-(3,3).
  TCanvas window;
  TPixelBuffer* surface = static_cast<TPixelBuffer*>(dst.Canvas()->Target());
  // The origin is in surface coordinates, the clip in canvas coordinates: canvas (0,0) to (2,2) is
  // bitmap (1,1) to (3,3).
  window.SetTarget(surface, Point(1, 1), Rect(0, 0, 3, 3));
  // The source rectangle reaches two pixels past the source's right and bottom edges.
  window.CopyRect(Rect(-1, -1, 4, 4), src.Canvas(), Rect(1, 1, 6, 6));
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 6; ++x) {
      SCOPED_TRACE(testing::Message() << x << "," << y);
      const int cx = x - 1, cy = y - 1;            // canvas coordinates
      // Canvas -1 is matched with source 1, hence the offset of 2.
      const int sx = cx + 2, sy = cy + 2;          // source pixel
      const bool inClip = cx >= 0 && cx < 3 && cy >= 0 && cy < 3;
      const bool inSource = sx < 4 && sy < 4;
      // Canvas 2 passes the clip but needs source pixel 4, which does not exist. Only canvas 0 and
      // 1 are copied in each direction, four pixels in all; bitmap (1,1) receives source (2,2),
      // RGB(21,21,0).
      if (inClip && inSource)
        EXPECT_EQ(dst.Pixel(x, y), RGB(static_cast<uint8_t>(sx * 10 + 1), static_cast<uint8_t>(sy * 10 + 1), 0));
      else
        EXPECT_EQ(dst.Pixel(x, y), clWhite);
    }
}

TEST(Drawing, CopyRectFromAPngCanvasCopiesWithoutBlending) {
  auto pngOwner = Columns(3, 0);
  TPngImage& png = *pngOwner;  // fully transparent, still copied as they are
  TBitmap bmp;
  Fill(bmp, 3, 1, clWhite);
  // Source columns 1 and 2 have reds 20 and 30. Blending with alpha 0 would have left the bitmap
  // white.
  bmp.Canvas()->CopyRect(Rect(0, 0, 2, 1), png.Canvas(), Rect(1, 0, 3, 1));
  EXPECT_EQ(bmp.Pixel(0, 0), RGB(20, 0, 0));
  EXPECT_EQ(bmp.Pixel(1, 0), RGB(30, 0, 0));
  EXPECT_EQ(bmp.Pixel(2, 0), clWhite);
}

TEST(Drawing, PixelsAndFillRectStayInsideTheClip) {
  TPixelBuffer surface(4, 4, PixelFromColor(clBlack));
  TCanvas canvas;
  canvas.SetTarget(&surface, Point(1, 1), Rect(0, 0, 2, 2));
  canvas.Brush()->SetColor(clRed);
  canvas.FillRect(Rect(-5, -5, 10, 10));
  int red = 0;
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) red += ColorFromPixel(surface.Pixel(x, y)) == clRed;
  // The 2 by 2 clip is all that may be filled of a rectangle larger than the surface.
  EXPECT_EQ(red, 4);
  EXPECT_EQ(ColorFromPixel(surface.Pixel(1, 1)), clRed);
  EXPECT_EQ(canvas.Pixels(0, 0), clRed);
  // The surface does have a pixel there, at (3,1), but reading obeys the clip just as drawing
  // does.
  EXPECT_EQ(canvas.Pixels(2, 0), clNone);
  canvas.SetPixels(5, 5, clWhite);  // outside: dropped
  // With the origin at (1,1), this is surface pixel (2,1).
  canvas.SetPixels(1, 0, clWhite);
  EXPECT_EQ(ColorFromPixel(surface.Pixel(2, 1)), clWhite);
  EXPECT_EQ(ColorFromPixel(surface.Pixel(3, 3)), clBlack);
}

TEST(Drawing, DetachedCanvasDrawsNothing) {
  TCanvas canvas;
  auto pngOwner = Columns(2);
  TPngImage& png = *pngOwner;
  // A canvas without a target has nowhere to draw, and its empty clip makes each of these calls a
  // no-op.
  canvas.Draw(0, 0, &png);
  canvas.FillRect(Rect(0, 0, 5, 5));
  EXPECT_EQ(canvas.Pixels(0, 0), clNone);
  EXPECT_TRUE(canvas.ClipRect().IsEmpty());
}

TEST(Bitmap, SetSizeKeepsWhatFitsAndTheNewAreaIsBlack) {
  TBitmap bmp;
  Fill(bmp, 2, 2, clYellow);
  // One column wider and one row shorter in a single step: the upper row survives, and column 2 is
  // new.
  bmp.SetSize(3, 1);
  EXPECT_EQ(bmp.Pixel(0, 0), clYellow);
  EXPECT_EQ(bmp.Pixel(1, 0), clYellow);
  EXPECT_EQ(bmp.Pixel(2, 0), clBlack);
  bmp.SetHeight(2);
  // This pixel was yellow before the bitmap lost its second row. Growing again brings a fresh row,
  // not the old contents.
  EXPECT_EQ(bmp.Pixel(0, 1), clBlack);
}

TEST(Bitmap, A24BitBitmapDrawsOpaque) {
  TBitmap bmp;
  bmp.SetPixelFormat(pf24bit);
  bmp.SetSize(1, 1);
  auto clearOwner = Columns(1, 0);
  TPngImage& clear = *clearOwner;
  bmp.Canvas()->CopyRect(Rect(0, 0, 1, 1), clear.Canvas(), Rect(0, 0, 1, 1));  // alpha 0 copied in
  // Byte 3 is the alpha. In this format it reads as opaque even though the copied pixel had alpha
  // 0.
  EXPECT_EQ(bmp.ScanLine(0)[3], 255);
  TBitmap target;
  Fill(target, 1, 1, clWhite);
  target.Canvas()->Draw(0, 0, &bmp);
  // Had the zero alpha been kept, the blending Draw would have left the target white.
  EXPECT_EQ(target.Pixel(0, 0), RGB(10, 0, 0));
}
