#pragma once
// Drawing on a surface through a window onto it: an origin (where the canvas's (0, 0) lies on the
// surface) and a clip rectangle, so a control's canvas is its part of the parent's surface. A canvas
// without a surface is detached: it reads black and draws nothing.

#include "platform/graphics/Brush.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Font.h"
#include "platform/graphics/Rect.h"
#include "platform/graphics/Surface.h"
#include "platform/rtl/Object.h"
#include "platform/rtl/String.h"

class TGraphic;

class TCanvas : public TObject {
public:
  TCanvas() = default;
  // A canvas on the whole surface.
  explicit TCanvas(TSurface* surface);

  // Points the canvas at a surface; clip is in canvas coordinates and is cut to the surface.
  void SetTarget(TSurface* surface, TPoint origin, const TRect& clip);
  // The canvas covers the whole surface (or nothing when it is null).
  void SetTarget(TSurface* surface);
  TSurface* Target() const { return surface_; }
  // The part of the canvas that drawing reaches, in canvas coordinates.
  TRect ClipRect() const;

  TBrush* Brush() { return &brush_; }
  // The font text is drawn and measured with.
  TFont* Font() { return &font_; }
  const TFont* Font() const { return &font_; }

  TColor Pixels(int x, int y) const;
  void SetPixels(int x, int y, TColor c);
  // Fills with the brush colour (clNone fills nothing).
  void FillRect(const TRect& r);
  // A plain copy of pixels, alpha included, no blending; a source of another size is scaled to the
  // destination (nearest pixel). Pixels outside the source canvas's clip are not copied.
  void CopyRect(const TRect& Dest, const TCanvas* Canvas, const TRect& Source);
  // Draws a graphic in its own size with its top-left at (x, y).
  void Draw(int X, int Y, const TGraphic* Graphic);
  // Draws a graphic fitted into the rectangle.
  void StretchDraw(const TRect& Rect, const TGraphic* Graphic);

  // The one transfer every drawing goes through: source rectangle of `source` (in its own pixels)
  // scaled into dest (canvas coordinates) by nearest pixel centre. With blend, each source pixel is
  // laid over the destination by its alpha (out = src*a + dst*(1-a)); without, it replaces it.
  void DrawSurface(const TRect& Dest, const TSurface& Source, const TRect& SourceRect, bool Blend);

  // One line of text in the canvas's font, (X, Y) being the top-left of its cell: only the glyphs'
  // coverage (and underline / strike-out strokes) is blended over the pixels, in the font's colour,
  // inside the clip. No line breaks.
  void TextOut(int X, int Y, const String& Text);
  // The line's width (its advances) and height (ascent + descent of the face at the font's size).
  TSize TextExtent(const String& Text) const;
  int TextWidth(const String& Text) const { return TextExtent(Text).cx; }
  int TextHeight(const String& Text) const { return TextExtent(Text).cy; }

private:
  // DrawSurface reading only the part `readable` of the source (source coordinates).
  void transfer(const TRect& Dest, const TSurface& Source, const TRect& SourceRect, const TRect& readable,
                bool Blend);

  TSurface* surface_ = nullptr;
  TPoint origin_;
  TRect clip_;  // surface coordinates
  TBrush brush_;
  TFont font_;
};
