#pragma once
// What a canvas draws on: rows of 32-bit pixels, blue, green, red and alpha bytes in memory order
// (0xAARRGGBB read as a little-endian word). Pictures keep their own layout and expose it through
// this interface; windows and bitmaps use a TPixelBuffer.

#include <cstdint>
#include <vector>

#include "platform/graphics/Color.h"
#include "platform/graphics/Rect.h"

class TSurface {
public:
  virtual ~TSurface() = default;
  virtual int Width() const = 0;
  virtual int Height() const = 0;
  // Row spans only; callers keep x .. x + n and y inside the surface.
  virtual void ReadPixels(int x, int y, int n, uint32_t* out) const = 0;
  virtual void WritePixels(int x, int y, int n, const uint32_t* in) = 0;
  // Row y as Width() contiguous pixels in this layout, for surfaces that hold them so: readers
  // then take whole rows without a copy. Null (the default) means rows must be read with
  // ReadPixels. The pointer is good until the surface is next written or resized.
  virtual const uint32_t* RowPointer(int y) const { (void)y; return nullptr; }
};

// 0xAARRGGBB from a colour and an alpha, and back.
constexpr uint32_t PixelFromColor(TColor c, uint8_t alpha = 255) {
  return (uint32_t{alpha} << 24) | (uint32_t{GetRValue(c)} << 16) | (uint32_t{GetGValue(c)} << 8) |
         uint32_t{GetBValue(c)};
}
constexpr TColor ColorFromPixel(uint32_t p) {
  return RGB(static_cast<uint8_t>(p >> 16), static_cast<uint8_t>(p >> 8), static_cast<uint8_t>(p));
}

// Lays n pixels of straight alpha over n others into out (which may be dst): every colour channel
// becomes (s*a + d*(255-a) + 127) / 255 and the alpha a + (da*(255-a) + 127) / 255, so an opaque
// source pixel replaces the destination and a clear one leaves it.
void BlendPixels(const uint32_t* src, const uint32_t* dst, uint32_t* out, int n);
// The same for one colour (its alpha byte ignored) laid over n pixels with alpha[i] as the alpha of
// pixel i, as text is drawn from its coverage.
void BlendColour(uint32_t colour, const uint8_t* alpha, const uint32_t* dst, uint32_t* out, int n);

// A plain buffer of pixels. It remembers the area written since the last TakeDirty, so a window can
// send only what changed to the screen, and when each row was last written, so a painter can tell
// whether what it left there is still there.
class TPixelBuffer : public TSurface {
public:
  TPixelBuffer() = default;
  TPixelBuffer(int width, int height, uint32_t fill = 0xFF000000);
  // Copies and moves take the pixels; every row of the buffer taking them counts as written.
  TPixelBuffer(const TPixelBuffer& other);
  TPixelBuffer& operator=(const TPixelBuffer& other);
  TPixelBuffer(TPixelBuffer&& other) noexcept;
  TPixelBuffer& operator=(TPixelBuffer&& other) noexcept;

  int Width() const override { return width_; }
  int Height() const override { return height_; }
  void ReadPixels(int x, int y, int n, uint32_t* out) const override;
  void WritePixels(int x, int y, int n, const uint32_t* in) override;
  const uint32_t* RowPointer(int y) const override { return Row(y); }

  // New size; what fits is kept, the new area gets `fill`.
  void SetSize(int width, int height, uint32_t fill = 0xFF000000);
  // A writable row counts as written when it is asked for.
  uint32_t* Row(int y) {
    markWritable(y);
    return pixels_.data() + static_cast<size_t>(y) * width_;
  }
  const uint32_t* Row(int y) const { return pixels_.data() + static_cast<size_t>(y) * width_; }
  uint32_t Pixel(int x, int y) const { return Row(y)[x]; }

  // An opaque buffer stores every written pixel with alpha 255 (windows, 24-bit bitmaps).
  void SetOpaque(bool opaque);
  bool Opaque() const { return opaque_; }

  // The area written since the last call (empty when nothing was), and starts a new one.
  TRect TakeDirty();

  // Writes are counted across all buffers: WriteCount() is the count so far, and RowsWrittenSince
  // tells whether any of rows top .. bottom-1 was written (WritePixels, a writable Row, a new size,
  // a copy) after WriteCount() returned `count`.
  static uint64_t WriteCount();
  bool RowsWrittenSince(int top, int bottom, uint64_t count) const;

private:
  // Rows top .. bottom-1 (those of them inside the buffer) count as written now.
  void touchRows(int top, int bottom);
  // Row y counts as written after every count taken so far, without a count of its own: callers
  // write pixel by pixel through Row, so this stays cheap.
  void markWritable(int y);

  int width_ = 0;
  int height_ = 0;
  std::vector<uint32_t> pixels_;
  TRect dirty_;
  bool opaque_ = false;
  std::vector<uint64_t> rowWrites_;  // the write count at each row's last write
};
