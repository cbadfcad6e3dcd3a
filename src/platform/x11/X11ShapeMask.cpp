/*
 * Keeps one bit for each pixel cut from a window and turns what is left into rectangles. Reset
 * sizes the bits and clears them; the two Update methods run the same word-by-word loop with
 * different tests for a cut pixel, and Shape only reads the result. The running count of set bits
 * links the two sides: while it is 0, Shape passes the base bands on without scanning rows. Runs
 * and bands are half-open, so touching neighbours share a coordinate.
 */
#include "platform/x11/X11ShapeMask.h"

#include <algorithm>
#include <bit>

namespace {

// Half-open runs [first, second) of one row.
using Runs = std::vector<std::pair<int, int>>;

// The union of the base rectangles as bands of merged runs, clipped to the area.
struct Band {
  int top;
  int bottom;
  Runs runs;
};

// Slices the area at each distinct top and bottom, so the covering rectangles stay the same
// throughout a band. With (0,0,10,10) and (5,5,20,15) the edges 0, 5, 10, 15 give [0,10), [0,20)
// and [5,20).
std::vector<Band> baseBands(const std::vector<TRect>* base, int width, int height) {
  const TRect area = Rect(0, 0, width, height);
  std::vector<Band> bands;
  // Null means the whole mask, while an empty vector yields no bands.
  if (!base) {
    if (width > 0 && height > 0) bands.push_back({0, height, {{0, width}}});
    return bands;
  }
  std::vector<TRect> rects;
  std::vector<int> edges;
  for (const TRect& r : *base) {
    const TRect c = Intersect(r, area);
    if (c.IsEmpty()) continue;
    rects.push_back(c);
    edges.push_back(c.Top);
    edges.push_back(c.Bottom);
  }
  std::sort(edges.begin(), edges.end());
  edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
  std::sort(rects.begin(), rects.end(), [](const TRect& a, const TRect& b) { return a.Top < b.Top; });
  for (size_t e = 0; e + 1 < edges.size(); ++e) {
    const int top = edges[e];
    const int bottom = edges[e + 1];
    Runs runs;
    for (const TRect& r : rects) {
      if (r.Top > top) break;
      if (r.Bottom > top) runs.push_back({r.Left, r.Right});
    }
    if (runs.empty()) continue;
    std::sort(runs.begin(), runs.end());
    Runs merged;
    for (const auto& run : runs) {
      // Touching runs join too, and the max matters when a run lies inside the one before it.
      if (!merged.empty() && run.first <= merged.back().second)
        merged.back().second = std::max(merged.back().second, run.second);
      else
        merged.push_back(run);
    }
    bands.push_back({top, bottom, std::move(merged)});
  }
  return bands;
}

}  // namespace

void TX11ShapeMask::Reset(int width, int height) {
  width_ = std::max(width, 0);
  height_ = std::max(height, 0);
  // Rounded up so that a row starts on a word of its own: 65 pixels take 2 words.
  words_ = (width_ + 63) / 64;
  count_ = 0;
  bits_.assign(static_cast<size_t>(words_) * static_cast<size_t>(height_), 0);
}

template <class CutPixel>
bool TX11ShapeMask::update(const TPixelBuffer& pixels, const TRect& r, CutPixel cut) {
  const TRect c = Intersect(Intersect(r, Rect(0, 0, width_, height_)), Rect(0, 0, pixels.Width(), pixels.Height()));
  if (c.IsEmpty()) return false;
  bool changed = false;
  for (int y = c.Top; y < c.Bottom; ++y) {
    const uint32_t* src = pixels.Row(y);
    uint64_t* bits = row(y);
    // Word by word: the new bits of the pixels in range, compared with the old ones under a mask.
    for (int x = c.Left; x < c.Right;) {
      const int word = x >> 6;
      const int end = std::min(c.Right, (word + 1) * 64);
      uint64_t fresh = 0;
      // Marks the pixels this step covers, so bits outside r keep their value. For pixels 60 to 69
      // the first step covers bits 60 to 63, the second bits 0 to 5 of the next word.
      uint64_t mask = 0;
      for (int i = x; i < end; ++i) {
        const uint64_t bit = uint64_t{1} << (i & 63);
        mask |= bit;
        if (cut(src[i])) fresh |= bit;
      }
      const uint64_t old = bits[word] & mask;
      if (old != fresh) {
        changed = true;
        count_ += std::popcount(fresh) - std::popcount(old);
        bits[word] = (bits[word] & ~mask) | fresh;
      }
      x = end;
    }
  }
  return changed;
}

bool TX11ShapeMask::UpdateKey(const TPixelBuffer& pixels, const TRect& r, uint32_t keyRgb) {
  keyRgb &= 0xFFFFFFu;
  return update(pixels, r, [keyRgb](uint32_t p) { return (p & 0xFFFFFFu) == keyRgb; });
}

bool TX11ShapeMask::UpdateTransparent(const TPixelBuffer& pixels, const TRect& r) {
  return update(pixels, r, [](uint32_t p) { return (p >> 24) == 0; });
}

int TX11ShapeMask::find(const uint64_t* r, int from, int limit, bool value) const {
  int x = from;
  while (x < limit) {
    const int word = x >> 6;
    uint64_t w = value ? r[word] : ~r[word];
    // Drops the bits before x, which matters only in the first word.
    w &= ~uint64_t{0} << (x & 63);
    // The hit may lie past the limit, for instance in a row's unused last bits, hence the min.
    if (w) return std::min(limit, word * 64 + std::countr_zero(w));
    x = (word + 1) * 64;
  }
  return limit;
}

std::vector<TRect> TX11ShapeMask::Shape(const std::vector<TRect>* base, bool cut) const {
  std::vector<TRect> out;
  // The band being grown: rows of equal runs that touch are one band.
  Runs pending;
  int pendingTop = 0;
  int pendingBottom = 0;
  auto emit = [&] {
    for (const auto& run : pending) out.push_back(Rect(run.first, pendingTop, run.second, pendingBottom));
    pending.clear();
  };
  auto addRow = [&](int top, int bottom, Runs&& runs) {
    if (!pending.empty() && pendingBottom == top && runs == pending) {
      pendingBottom = bottom;
      return;
    }
    // Comes before the test for empty runs, so a fully cut row still ends the band above it.
    emit();
    if (runs.empty()) return;
    pending = std::move(runs);
    pendingTop = top;
    pendingBottom = bottom;
  };
  for (Band& band : baseBands(base, width_, height_)) {
    if (count_ == 0 || !cut) {
      addRow(band.top, band.bottom, Runs(band.runs));
      continue;
    }
    for (int y = band.top; y < band.bottom; ++y) {
      const uint64_t* bits = row(y);
      Runs runs;
      for (const auto& [left, right] : band.runs) {
        int x = left;
        while (x < right) {
          // Alternates between the next uncut and the next cut pixel: a run [0,10) with pixels 3
          // and 4 cut becomes [0,3) and [5,10).
          const int start = find(bits, x, right, false);
          if (start >= right) break;
          const int end = find(bits, start, right, true);
          runs.push_back({start, end});
          x = end;
        }
      }
      addRow(y, y + 1, std::move(runs));
    }
  }
  // The last band is still pending here, since addRow emits a band only when a different row
  // follows.
  emit();
  return out;
}
