#pragma once
// The pixels of a window that are cut out of its shape (those of the colour key, or those a layered
// window leaves fully transparent), one bit each. It is brought up to date only where the pixels
// changed and tells whether anything changed, so a window rebuilds its shape only then; the shape
// that is left of a base region comes out as y-x banded rectangles, as the shape extension wants.

#include <cstdint>
#include <vector>

#include "platform/graphics/Rect.h"
#include "platform/graphics/Surface.h"

class TX11ShapeMask {
public:
  // A mask of that size with nothing cut.
  void Reset(int width, int height);
  int Width() const { return width_; }
  int Height() const { return height_; }
  // Whether any pixel is cut.
  bool Any() const { return count_ > 0; }
  bool Cut(int x, int y) const { return (row(y)[x >> 6] >> (x & 63)) & 1; }

  // Takes the pixels of r (clipped to the mask and the buffer): cut where the RGB equals keyRgb
  // (0x00RRGGBB). True when a bit changed.
  bool UpdateKey(const TPixelBuffer& pixels, const TRect& r, uint32_t keyRgb);
  // The same, cut where the alpha is 0.
  bool UpdateTransparent(const TPixelBuffer& pixels, const TRect& r);

  // The rectangles of `base` (any rectangles; null: the whole mask) less the cut pixels (unless
  // `cut` is false), clipped to the mask: sorted by top then left, rectangles of a band share top
  // and bottom, equal bands that touch are merged.
  std::vector<TRect> Shape(const std::vector<TRect>* base, bool cut = true) const;

private:
  template <class Cut>
  bool update(const TPixelBuffer& pixels, const TRect& r, Cut cut);
  uint64_t* row(int y) { return bits_.data() + static_cast<size_t>(y) * words_; }
  const uint64_t* row(int y) const { return bits_.data() + static_cast<size_t>(y) * words_; }
  // The first x in [from, limit) whose bit is `value`, limit when none.
  int find(const uint64_t* r, int from, int limit, bool value) const;

  int width_ = 0;
  int height_ = 0;
  int words_ = 0;  // per row
  int64_t count_ = 0;
  std::vector<uint64_t> bits_;
};
