/*
 * Draws a laid-out message box into a pixel buffer from back to front: background and button
 * strip, icon, text lines, then buttons. Positions come ready from the layout; the state only
 * selects button colours and border width, and a call repaints the whole box. Rectangles and text
 * go through a canvas on the buffer, while icon shapes are blended straight into its pixels, so
 * the order of the calls decides what lies on top.
 */
#include "platform/x11/MessageDialogPaint.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "platform/graphics/Canvas.h"

namespace {

// Sets the alpha byte that the theme colours leave at zero: 0xF0F0F0 becomes 0xFFF0F0F0.
constexpr uint32_t opaque(uint32_t rgb) { return 0xFF000000u | rgb; }

constexpr TColor colorOf(uint32_t rgb) { return ColorFromPixel(rgb); }

// Lays rgb over the pixel with coverage 0..1.
void blend(TPixelBuffer& b, int x, int y, uint32_t rgb, double coverage) {
  // Pixels outside the buffer are dropped here, so fillShape can walk its box without clipping it
  // first.
  if (x < 0 || y < 0 || x >= b.Width() || y >= b.Height() || coverage <= 0) return;
  const uint32_t dst = b.Pixel(x, y);
  uint32_t out = 0xFF000000u;
  // Each channel is mixed on its own. A channel of 48 over 255 at coverage 0.5 gives 151.5,
  // rounded to 152. Alpha stays 0xFF from the start value.
  for (int shift = 0; shift < 24; shift += 8) {
    const double s = (rgb >> shift) & 0xFF, d = (dst >> shift) & 0xFF;
    out |= static_cast<uint32_t>(std::lround(s * coverage + d * (1 - coverage))) << shift;
  }
  b.WritePixels(x, y, 1, &out);
}

// Fills the part of `box` that `inside` (pixel coordinates, centres at +0.5) covers, smoothing the
// edges by 4 x 4 samples per pixel.
void fillShape(TPixelBuffer& b, const TRect& box, const std::function<bool(double, double)>& inside, uint32_t rgb) {
  constexpr int n = 4;
  for (int y = box.Top; y < box.Bottom; ++y)
    for (int x = box.Left; x < box.Right; ++x) {
      int hits = 0;
      // Samples lie at 0.125, 0.375, 0.625 and 0.875 of the pixel in both directions; 8 hits of 16
      // give coverage 0.5.
      for (int sy = 0; sy < n; ++sy)
        for (int sx = 0; sx < n; ++sx)
          if (inside(x + (sx + 0.5) / n, y + (sy + 0.5) / n)) ++hits;
      blend(b, x, y, rgb, hits / double(n * n));
    }
}

// Distance from point p to the segment from a to b. Clamping t to 0..1 measures beyond the ends to
// the nearest end point, which gives strokes round caps. The two ends must differ, as the squared
// length is the divisor.
double segmentDistance(double px, double py, double ax, double ay, double bx, double by) {
  const double dx = bx - ax, dy = by - ay;
  double t = ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy);
  t = std::clamp(t, 0.0, 1.0);
  return std::hypot(px - (ax + t * dx), py - (ay + t * dy));
}

// A bold mark centred on (cx, cy).
void drawMark(TCanvas& canvas, const String& mark, double cx, double cy, uint32_t rgb) {
  TFont* font = canvas.Font();
  // The font belongs to the canvas and is used again for the text and captions, so it is put back
  // at the end.
  const TFont saved = *font;
  font->SetHeight(-22);
  font->SetStyle(fsBold);
  font->SetColor(colorOf(rgb));
  // Measured only after the font is set, because the extent depends on its height and style.
  const TSize size = canvas.TextExtent(mark);
  canvas.TextOut(static_cast<int>(std::lround(cx - size.cx / 2.0)), static_cast<int>(std::lround(cy - size.cy / 2.0)),
                 mark);
  *font = saved;
}

void drawIcon(TPixelBuffer& b, TCanvas& canvas, TDialogIcon icon, const TRect& r) {
  const double cx = r.Left + r.Width() / 2.0, cy = r.Top + r.Height() / 2.0;
  // Half a pixel is left free for the smoothed edge: a 32 pixel icon gets a radius of 15.5.
  const double radius = r.Width() / 2.0 - 0.5;
  auto circle = [&](double x, double y) { return std::hypot(x - cx, y - cy) <= radius; };
  switch (icon) {
    case TDialogIcon::NoIcon:
      return;
    case TDialogIcon::Error: {
      fillShape(b, r, circle, DialogColors::ErrorRed);
      // For a 32 pixel icon the strokes reach about 7 pixels from the centre each way and are
      // about 3.8 pixels thick, twice `half`.
      const double arm = r.Width() * 0.22, half = r.Width() * 0.06;
      fillShape(b, r,
                [&](double x, double y) {
                  return segmentDistance(x, y, cx - arm, cy - arm, cx + arm, cy + arm) <= half ||
                         segmentDistance(x, y, cx - arm, cy + arm, cx + arm, cy - arm) <= half;
                },
                DialogColors::IconMark);
      return;
    }
    case TDialogIcon::Warning: {
      // A triangle on its base; inside means on the inner side of all three edges.
      const double top = r.Top + 1.5, bottom = r.Bottom - 2.5, left = r.Left + 0.5, right = r.Right - 0.5;
      // Cross product whose sign tells the side of the line a-b. With y pointing down and the
      // corners taken clockwise on screen, inner points give values of zero or more; reversing the
      // order would flip the test.
      auto side = [](double x, double y, double ax, double ay, double bx, double by) {
        return (bx - ax) * (y - ay) - (by - ay) * (x - ax);
      };
      fillShape(b, r,
                [&](double x, double y) {
                  return side(x, y, cx, top, right, bottom) >= 0 && side(x, y, right, bottom, left, bottom) >= 0 &&
                         side(x, y, left, bottom, cx, top) >= 0;
                },
                DialogColors::WarningYellow);
      // The mark sits below the middle, by 3.84 pixels at 32, where the triangle is wide enough
      // for it.
      drawMark(canvas, u"!", cx, cy + r.Height() * 0.12, DialogColors::WarningMark);
      return;
    }
    case TDialogIcon::Information:
      fillShape(b, r, circle, DialogColors::InfoBlue);
      drawMark(canvas, u"i", cx, cy, DialogColors::IconMark);
      return;
    case TDialogIcon::Question:
      fillShape(b, r, circle, DialogColors::InfoBlue);
      drawMark(canvas, u"?", cx, cy, DialogColors::IconMark);
      return;
  }
}

void frame(TCanvas& canvas, const TRect& r, uint32_t rgb, int thickness) {
  canvas.Brush()->SetColor(colorOf(rgb));
  // Draws nested rings one pixel wide from the outside inwards, so a thicker border never leaves
  // the rectangle.
  for (int i = 0; i < thickness; ++i) {
    const TRect e = Rect(r.Left + i, r.Top + i, r.Right - i, r.Bottom - i);
    canvas.FillRect(Rect(e.Left, e.Top, e.Right, e.Top + 1));
    canvas.FillRect(Rect(e.Left, e.Bottom - 1, e.Right, e.Bottom));
    canvas.FillRect(Rect(e.Left, e.Top, e.Left + 1, e.Bottom));
    canvas.FillRect(Rect(e.Right - 1, e.Top, e.Right, e.Bottom));
  }
}

void drawButton(TCanvas& canvas, const TDialogButton& button, const TRect& r, bool focused, bool hot, bool pressed) {
  // Pressed wins over hot, and hot over focused. Focus still shows in the other two states through
  // the border, which is 2 pixels wide instead of 1.
  uint32_t face = DialogColors::ButtonFace, border = DialogColors::ButtonBorder;
  if (pressed) {
    face = DialogColors::ButtonPressedFace;
    border = DialogColors::PressedBorder;
  } else if (hot) {
    face = DialogColors::ButtonHotFace;
    border = DialogColors::FocusBorder;
  } else if (focused) {
    border = DialogColors::FocusBorder;
  }
  canvas.Brush()->SetColor(colorOf(face));
  canvas.FillRect(r);
  frame(canvas, r, border, focused ? 2 : 1);
  const TSize size = canvas.TextExtent(button.caption);
  canvas.TextOut(r.Left + (r.Width() - size.cx) / 2, r.Top + (r.Height() - size.cy) / 2, button.caption);
}

}  // namespace

void PaintMessageDialog(TPixelBuffer& buffer, const TDialogLayout& layout, const TDialogState& state) {
  buffer.SetSize(layout.width, layout.height, opaque(DialogColors::Background));
  buffer.SetOpaque(true);
  TCanvas canvas(&buffer);
  SetDialogFont(canvas);
  canvas.Font()->SetColor(colorOf(DialogColors::Text));

  canvas.Brush()->SetColor(colorOf(DialogColors::Background));
  canvas.FillRect(Rect(0, 0, layout.width, layout.buttonStrip.Top));
  canvas.Brush()->SetColor(colorOf(DialogColors::Strip));
  canvas.FillRect(layout.buttonStrip);

  // The background must be painted by now, because blend mixes the icon's edges with the pixels it
  // finds there.
  drawIcon(buffer, canvas, layout.icon, layout.iconRect);

  int y = layout.textRect.Top;
  for (const String& line : layout.lines) {
    canvas.TextOut(layout.textRect.Left, y, line);
    y += layout.lineHeight;
  }

  for (size_t i = 0; i < layout.buttons.size(); ++i) {
    // An index of -1 in the state matches no button, so nothing is highlighted for it.
    const int index = static_cast<int>(i);
    drawButton(canvas, layout.buttons[i], layout.buttonRects[i], index == state.focused, index == state.hot,
               index == state.pressed);
  }
}
