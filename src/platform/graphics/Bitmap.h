#pragma once
// An off-screen picture of 32-bit pixels (blue, green, red, alpha in memory) whatever its pixel
// format. It always draws opaque, as on the platform; only a pf32bit bitmap keeps the alpha bytes
// written into it (for callers that hand them to the window system), the others hold alpha 255.

#include <cstdint>
#include <memory>

#include "platform/graphics/Canvas.h"
#include "platform/graphics/Graphic.h"
#include "platform/graphics/Surface.h"

enum TPixelFormat { pf8bit, pf24bit, pf32bit };

class TBitmap : public TGraphic {
public:
  TBitmap();
  TBitmap(const TBitmap&) = delete;
  TBitmap& operator=(const TBitmap&) = delete;

  TPixelFormat PixelFormat() const { return format_; }
  void SetPixelFormat(TPixelFormat f);

  int Width() const override { return buffer_.Width(); }
  int Height() const override { return buffer_.Height(); }
  void SetWidth(int w) { SetSize(w, Height()); }
  void SetHeight(int h) { SetSize(Width(), h); }
  // Contents are kept where they fit; the new area is black (alpha 255).
  void SetSize(int w, int h);

  TCanvas* Canvas() { return &canvas_; }
  // Row y as 4 bytes per pixel: blue, green, red, alpha (for every pixel format).
  uint8_t* ScanLine(int y);
  TColor Pixel(int x, int y) const;
  void SetPixel(int x, int y, TColor c);

  void Assign(const TGraphic* Source) override;
  std::unique_ptr<TGraphic> Clone() const override;
  // Bitmap files are not read or written by the launcher: both raise EInvalidGraphic.
  void LoadFromStream(TStream& Stream) override;
  void SaveToStream(TStream& Stream) const override;
  void Draw(TCanvas& Canvas, const TRect& Rect) const override;

private:
  TPixelFormat format_ = pf24bit;
  TPixelBuffer buffer_;
  TCanvas canvas_;
};
