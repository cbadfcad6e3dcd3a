#include "platform/graphics/Surface.h"

#include <algorithm>
#include <cstring>

TPixelBuffer::TPixelBuffer(int width, int height, uint32_t fill) { SetSize(width, height, fill); }

void TPixelBuffer::ReadPixels(int x, int y, int n, uint32_t* out) const {
  std::memcpy(out, Row(y) + x, static_cast<size_t>(n) * sizeof(uint32_t));
}

void TPixelBuffer::WritePixels(int x, int y, int n, const uint32_t* in) {
  uint32_t* row = Row(y) + x;
  if (opaque_) {
    // Four at a time in the compiler's vector type: the compiler does not do it alone here.
    typedef uint32_t Pixels4 __attribute__((vector_size(16)));
    int i = 0;
    for (; i + 4 <= n; i += 4) {
      Pixels4 v;
      std::memcpy(&v, in + i, sizeof v);
      v |= 0xFF000000u;
      std::memcpy(row + i, &v, sizeof v);
    }
    for (; i < n; ++i) row[i] = in[i] | 0xFF000000u;
  } else {
    std::memcpy(row, in, static_cast<size_t>(n) * sizeof(uint32_t));
  }
  dirty_ = Union(dirty_, Rect(x, y, x + n, y + 1));
}

void TPixelBuffer::SetSize(int width, int height, uint32_t fill) {
  width = std::max(width, 0);
  height = std::max(height, 0);
  if (width == width_ && height == height_) return;
  std::vector<uint32_t> next(static_cast<size_t>(width) * static_cast<size_t>(height), fill);
  int keepW = std::min(width, width_);
  int keepH = std::min(height, height_);
  for (int y = 0; y < keepH; ++y)
    std::memcpy(next.data() + static_cast<size_t>(y) * width, Row(y), static_cast<size_t>(keepW) * sizeof(uint32_t));
  pixels_ = std::move(next);
  width_ = width;
  height_ = height;
  dirty_ = Rect(0, 0, width_, height_);
}

void TPixelBuffer::SetOpaque(bool opaque) {
  opaque_ = opaque;
  if (opaque_)
    for (uint32_t& p : pixels_) p |= 0xFF000000u;
}

TRect TPixelBuffer::TakeDirty() {
  TRect d = dirty_;
  dirty_ = TRect{};
  return d;
}
