#include "platform/graphics/Surface.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <utility>

namespace {
// Buffers are written on any thread.
std::atomic<uint64_t> writes{0};
uint64_t nextWrite() { return writes.fetch_add(1, std::memory_order_relaxed) + 1; }

// Straight alpha over the destination: out = src*a + dst*(1-a), rounded; the result's alpha is the
// usual "over" of both. Two channels at a time in 16-bit lanes (a lane's sum stays below 65536, and
// (v + (v >> 8) + 1) >> 8 is v / 255 for every v the sums reach), which for a = 255 gives the source
// and for a = 0 the destination, exactly.
inline uint32_t blendPixel(uint32_t src, uint32_t dst) {
  const uint32_t a = src >> 24, na = 255 - a;
  uint32_t rb = (src & 0x00FF00FFu) * a + (dst & 0x00FF00FFu) * na + 0x007F007Fu;
  // Green in the low lane, the destination's share of the alpha in the high one.
  uint32_t ga = ((src >> 8) & 0xFFu) * a + ((dst >> 8) & 0x00FF00FFu) * na + 0x007F007Fu;
  rb = ((rb + ((rb >> 8) & 0x00FF00FFu) + 0x00010001u) >> 8) & 0x00FF00FFu;
  ga = ((ga + ((ga >> 8) & 0x00FF00FFu) + 0x00010001u) >> 8) & 0x00FF00FFu;
  return rb | ((ga & 0xFFu) << 8) | ((a + (ga >> 16)) << 24);
}

// Vectors of the compiler's own (SIMD registers where the machine has them): 16 bytes, 8 bytes, and
// 8 16-bit lanes, each lane one channel of one of two pixels.
typedef uint8_t Bytes16 __attribute__((vector_size(16)));
typedef uint8_t Bytes8 __attribute__((vector_size(8)));
typedef uint16_t Lanes8 __attribute__((vector_size(16)));

// Two pixels' channels blended in 16-bit lanes, the same sums as blendPixel: a lane's sum stays at
// most 65152 and (v + (v >> 8) + 1) >> 8 is v / 255 for all of them. The source's alpha lane counts
// as 255, so that lane gives a + dst alpha * (255 - a) / 255, the "over" of both alphas.
inline Bytes8 blendTwo(Bytes8 src, Bytes8 dst) {
  const Lanes8 s = __builtin_convertvector(src, Lanes8), d = __builtin_convertvector(dst, Lanes8);
  const Lanes8 a = __builtin_shufflevector(s, s, 3, 3, 3, 3, 7, 7, 7, 7);
  const Lanes8 opaqueAlpha = {0, 0, 0, 255, 0, 0, 0, 255};
  const Lanes8 v = (s | opaqueAlpha) * a + d * (255 - a) + 127;
  return __builtin_convertvector((v + (v >> 8) + 1) >> 8, Bytes8);
}

// Four pixels laid over four others.
inline void blendFour(const uint32_t* src, const uint32_t* dst, uint32_t* out) {
  Bytes16 s, d;
  std::memcpy(&s, src, sizeof s);
  std::memcpy(&d, dst, sizeof d);
  const Bytes8 low = blendTwo(__builtin_shufflevector(s, s, 0, 1, 2, 3, 4, 5, 6, 7),
                              __builtin_shufflevector(d, d, 0, 1, 2, 3, 4, 5, 6, 7));
  const Bytes8 high = blendTwo(__builtin_shufflevector(s, s, 8, 9, 10, 11, 12, 13, 14, 15),
                               __builtin_shufflevector(d, d, 8, 9, 10, 11, 12, 13, 14, 15));
  const Bytes16 o = __builtin_shufflevector(low, high, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  std::memcpy(out, &o, sizeof o);
}
}  // namespace

// The formula gives the source for opaque and the destination for fully transparent pixels;
// pictures have long runs of both, so four such pixels in a row are just copied.
void BlendPixels(const uint32_t* src, const uint32_t* dst, uint32_t* out, int n) {
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    const uint32_t all = src[i] & src[i + 1] & src[i + 2] & src[i + 3];
    const uint32_t any = src[i] | src[i + 1] | src[i + 2] | src[i + 3];
    if ((all >> 24) == 255) {
      std::memcpy(out + i, src + i, 4 * sizeof(uint32_t));
      continue;
    }
    if ((any >> 24) == 0) {
      if (out != dst) std::memcpy(out + i, dst + i, 4 * sizeof(uint32_t));
      continue;
    }
    blendFour(src + i, dst + i, out + i);
  }
  for (; i < n; ++i) out[i] = blendPixel(src[i], dst[i]);
}

// Coverage comes in runs of none (between strokes) and full (inside them): four such in a row are
// copied or filled.
void BlendColour(uint32_t colour, const uint8_t* alpha, const uint32_t* dst, uint32_t* out, int n) {
  colour &= 0x00FFFFFFu;
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    uint32_t four;
    std::memcpy(&four, alpha + i, sizeof four);
    if (four == 0) {
      if (out != dst) std::memcpy(out + i, dst + i, 4 * sizeof(uint32_t));
      continue;
    }
    if (four == 0xFFFFFFFFu) {
      std::fill_n(out + i, 4, colour | 0xFF000000u);
      continue;
    }
    const uint32_t src[4] = {colour | (uint32_t{alpha[i]} << 24), colour | (uint32_t{alpha[i + 1]} << 24),
                             colour | (uint32_t{alpha[i + 2]} << 24), colour | (uint32_t{alpha[i + 3]} << 24)};
    blendFour(src, dst + i, out + i);
  }
  for (; i < n; ++i) out[i] = blendPixel(colour | (uint32_t{alpha[i]} << 24), dst[i]);
}

TPixelBuffer::TPixelBuffer(int width, int height, uint32_t fill) { SetSize(width, height, fill); }

TPixelBuffer::TPixelBuffer(const TPixelBuffer& other)
    : width_(other.width_), height_(other.height_), pixels_(other.pixels_), dirty_(other.dirty_),
      opaque_(other.opaque_), rowWrites_(other.rowWrites_) {
  touchRows(0, height_);
}

TPixelBuffer& TPixelBuffer::operator=(const TPixelBuffer& other) {
  if (this == &other) return *this;
  width_ = other.width_;
  height_ = other.height_;
  pixels_ = other.pixels_;
  dirty_ = other.dirty_;
  opaque_ = other.opaque_;
  rowWrites_ = other.rowWrites_;
  touchRows(0, height_);
  return *this;
}

TPixelBuffer::TPixelBuffer(TPixelBuffer&& other) noexcept
    : width_(std::exchange(other.width_, 0)), height_(std::exchange(other.height_, 0)),
      pixels_(std::move(other.pixels_)), dirty_(std::exchange(other.dirty_, TRect{})), opaque_(other.opaque_),
      rowWrites_(std::move(other.rowWrites_)) {
  other.pixels_.clear();
  other.rowWrites_.clear();
  touchRows(0, height_);
}

TPixelBuffer& TPixelBuffer::operator=(TPixelBuffer&& other) noexcept {
  if (this == &other) return *this;
  width_ = std::exchange(other.width_, 0);
  height_ = std::exchange(other.height_, 0);
  pixels_ = std::move(other.pixels_);
  dirty_ = std::exchange(other.dirty_, TRect{});
  opaque_ = other.opaque_;
  rowWrites_ = std::move(other.rowWrites_);
  other.pixels_.clear();
  other.rowWrites_.clear();
  touchRows(0, height_);
  return *this;
}

uint64_t TPixelBuffer::WriteCount() { return writes.load(std::memory_order_relaxed); }

bool TPixelBuffer::RowsWrittenSince(int top, int bottom, uint64_t count) const {
  top = std::max(top, 0);
  bottom = std::min(bottom, height_);
  for (int y = top; y < bottom; ++y)
    if (rowWrites_[static_cast<size_t>(y)] > count) return true;
  return false;
}

void TPixelBuffer::markWritable(int y) {
  if (y >= 0 && static_cast<size_t>(y) < rowWrites_.size())
    rowWrites_[static_cast<size_t>(y)] = writes.load(std::memory_order_relaxed) + 1;
}

void TPixelBuffer::touchRows(int top, int bottom) {
  top = std::max(top, 0);
  bottom = std::min(bottom, static_cast<int>(rowWrites_.size()));
  if (top >= bottom) return;
  const uint64_t now = nextWrite();
  std::fill(rowWrites_.begin() + top, rowWrites_.begin() + bottom, now);
}

void TPixelBuffer::ReadPixels(int x, int y, int n, uint32_t* out) const {
  std::memcpy(out, Row(y) + x, static_cast<size_t>(n) * sizeof(uint32_t));
}

void TPixelBuffer::WritePixels(int x, int y, int n, const uint32_t* in) {
  uint32_t* row = pixels_.data() + static_cast<size_t>(y) * width_ + x;
  touchRows(y, y + 1);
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
  // An empty old row has no storage to copy from.
  for (int y = 0; keepW > 0 && y < keepH; ++y)
    std::memcpy(next.data() + static_cast<size_t>(y) * width, std::as_const(*this).Row(y),
                static_cast<size_t>(keepW) * sizeof(uint32_t));
  pixels_ = std::move(next);
  width_ = width;
  height_ = height;
  rowWrites_.assign(static_cast<size_t>(height_), 0);
  touchRows(0, height_);
  dirty_ = Rect(0, 0, width_, height_);
}

void TPixelBuffer::SetOpaque(bool opaque) {
  opaque_ = opaque;
  if (opaque_) {
    for (uint32_t& p : pixels_) p |= 0xFF000000u;
    touchRows(0, height_);
  }
}

TRect TPixelBuffer::TakeDirty() {
  TRect d = dirty_;
  dirty_ = TRect{};
  return d;
}
