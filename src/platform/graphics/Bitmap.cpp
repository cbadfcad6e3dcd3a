/*
 * Keeps a picture's pixels in a buffer and a canvas that draws on them. The canvas works out its
 * clip when it is given its target, so SetSize and Assign must set the target again after changing
 * the buffer.
 */
#include "platform/graphics/Bitmap.h"

TBitmap::TBitmap() {
  buffer_.SetOpaque(true);
  canvas_.SetTarget(&buffer_);
}

void TBitmap::SetPixelFormat(TPixelFormat f) {
  format_ = f;
  // Only a 32-bit bitmap keeps alpha bytes of its own.
  buffer_.SetOpaque(f != pf32bit);
}

void TBitmap::SetSize(int w, int h) {
  buffer_.SetSize(w, h);
  canvas_.SetTarget(&buffer_);
}

uint8_t* TBitmap::ScanLine(int y) { return reinterpret_cast<uint8_t*>(buffer_.Row(y)); }

TColor TBitmap::Pixel(int x, int y) const { return ColorFromPixel(buffer_.Pixel(x, y)); }

void TBitmap::SetPixel(int x, int y, TColor c) {
  uint32_t p = PixelFromColor(ColorToRGB(c));
  buffer_.WritePixels(x, y, 1, &p);
}

// A null source empties the bitmap, and assigning it to itself does nothing. Another kind of
// graphic raises EConvertError before anything has changed.
void TBitmap::Assign(const TGraphic* Source) {
  if (Source == this) return;
  if (!Source) {
    SetSize(0, 0);
    return;
  }
  auto* bmp = dynamic_cast<const TBitmap*>(Source);
  if (!bmp) throw EConvertError(u"Cannot assign this graphic to a TBitmap");
  SetPixelFormat(bmp->format_);
  buffer_ = bmp->buffer_;
  canvas_.SetTarget(&buffer_);
}

std::unique_ptr<TGraphic> TBitmap::Clone() const {
  auto copy = std::make_unique<TBitmap>();
  copy->Assign(this);
  return copy;
}

void TBitmap::LoadFromStream(TStream&) { throw EInvalidGraphic(u"Bitmap files are not supported"); }
void TBitmap::SaveToStream(TStream&) const { throw EInvalidGraphic(u"Bitmap files are not supported"); }

void TBitmap::Draw(TCanvas& Canvas, const TRect& Rect) const {
  // With blending off, stored alpha never mixes in the destination. The parameter hides the Rect
  // function, hence the leading colons.
  Canvas.DrawSurface(Rect, buffer_, ::Rect(0, 0, Width(), Height()), false);
}
