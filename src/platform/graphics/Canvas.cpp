#include "platform/graphics/Canvas.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/graphics/Graphic.h"
#include "platform/graphics/TextRender.h"

TCanvas::TCanvas(TSurface* surface) { SetTarget(surface); }

void TCanvas::SetTarget(TSurface* surface, TPoint origin, const TRect& clip) {
  surface_ = surface;
  origin_ = origin;
  clip_ = surface ? Intersect(clip.Offset(origin.X, origin.Y), Rect(0, 0, surface->Width(), surface->Height()))
                  : TRect{};
}

void TCanvas::SetTarget(TSurface* surface) {
  SetTarget(surface, {0, 0}, surface ? Rect(0, 0, surface->Width(), surface->Height()) : TRect{});
}

TRect TCanvas::ClipRect() const { return clip_.Offset(-origin_.X, -origin_.Y); }

TColor TCanvas::Pixels(int x, int y) const {
  TPoint p{x + origin_.X, y + origin_.Y};
  if (!surface_ || !clip_.Contains(p)) return clNone;
  uint32_t px = 0;
  surface_->ReadPixels(p.X, p.Y, 1, &px);
  return ColorFromPixel(px);
}

void TCanvas::SetPixels(int x, int y, TColor c) {
  TPoint p{x + origin_.X, y + origin_.Y};
  if (!surface_ || !clip_.Contains(p) || c == clNone) return;
  uint32_t px = PixelFromColor(ColorToRGB(c));
  surface_->WritePixels(p.X, p.Y, 1, &px);
}

void TCanvas::FillRect(const TRect& r) {
  if (!surface_ || brush_.Color() == clNone) return;
  TRect area = Intersect(r.Offset(origin_.X, origin_.Y), clip_);
  if (area.IsEmpty()) return;
  std::vector<uint32_t> row(static_cast<size_t>(area.Width()), PixelFromColor(ColorToRGB(brush_.Color())));
  for (int y = area.Top; y < area.Bottom; ++y) surface_->WritePixels(area.Left, y, area.Width(), row.data());
}

void TCanvas::CopyRect(const TRect& Dest, const TCanvas* Canvas, const TRect& Source) {
  if (!Canvas || !Canvas->surface_) return;
  // Only what the source canvas can see may be read; the rest of the destination stays as it is.
  transfer(Dest, *Canvas->surface_, Source.Offset(Canvas->origin_.X, Canvas->origin_.Y), Canvas->clip_, false);
}

void TCanvas::Draw(int X, int Y, const TGraphic* Graphic) {
  if (!Graphic || Graphic->Empty()) return;
  StretchDraw(Rect(X, Y, X + Graphic->Width(), Y + Graphic->Height()), Graphic);
}

void TCanvas::StretchDraw(const TRect& r, const TGraphic* Graphic) {
  if (!Graphic || Graphic->Empty() || !surface_) return;
  Graphic->Draw(*this, r);
}

namespace {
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

// One row laid over another into out (which may be dst). The formula gives the source for opaque
// and the destination for fully transparent pixels; pictures have long runs of both, so four such
// pixels in a row are just copied.
void blendRow(const uint32_t* src, const uint32_t* dst, uint32_t* out, int n) {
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
    Bytes16 s, d;
    std::memcpy(&s, src + i, sizeof s);
    std::memcpy(&d, dst + i, sizeof d);
    const Bytes8 low = blendTwo(__builtin_shufflevector(s, s, 0, 1, 2, 3, 4, 5, 6, 7),
                                __builtin_shufflevector(d, d, 0, 1, 2, 3, 4, 5, 6, 7));
    const Bytes8 high = blendTwo(__builtin_shufflevector(s, s, 8, 9, 10, 11, 12, 13, 14, 15),
                                 __builtin_shufflevector(d, d, 8, 9, 10, 11, 12, 13, 14, 15));
    const Bytes16 o = __builtin_shufflevector(low, high, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    std::memcpy(out + i, &o, sizeof o);
  }
  for (; i < n; ++i) out[i] = blendPixel(src[i], dst[i]);
}
}  // namespace

void TCanvas::DrawSurface(const TRect& Dest, const TSurface& Source, const TRect& SourceRect, bool Blend) {
  transfer(Dest, Source, SourceRect, Rect(0, 0, Source.Width(), Source.Height()), Blend);
}

void TCanvas::transfer(const TRect& Dest, const TSurface& Source, const TRect& SourceRect, const TRect& readableArea,
                       bool Blend) {
  if (!surface_ || Dest.IsEmpty() || SourceRect.IsEmpty()) return;
  const TRect destSurface = Dest.Offset(origin_.X, origin_.Y);
  const TRect area = Intersect(destSurface, clip_);
  if (area.IsEmpty()) return;
  const TRect readable =
      Intersect(Intersect(SourceRect, readableArea), Rect(0, 0, Source.Width(), Source.Height()));
  if (readable.IsEmpty()) return;
  const int dw = destSurface.Width(), dh = destSurface.Height();
  const int sw = SourceRect.Width(), sh = SourceRect.Height();
  // A surface drawn onto itself is read into a row of its own first, as a row could overlap itself.
  const bool self = &Source == surface_;

  if (dw == sw && dh == sh) {
    // Same size: destination pixel (x, y) takes source pixel (x, y) shifted by one offset, so whole
    // spans of a row go at once.
    const int dx = SourceRect.Left - destSurface.Left, dy = SourceRect.Top - destSurface.Top;
    const TRect span = Intersect(area, readable.Offset(-dx, -dy));
    if (span.IsEmpty()) return;
    const int n = span.Width();
    std::vector<uint32_t> srcRow, outRow(static_cast<size_t>(n));
    for (int y = span.Top; y < span.Bottom; ++y) {
      const int sx = span.Left + dx, sy = y + dy;
      const uint32_t* src = self ? nullptr : Source.RowPointer(sy);
      if (src) {
        src += sx;
      } else {
        srcRow.resize(static_cast<size_t>(n));
        Source.ReadPixels(sx, sy, n, srcRow.data());
        src = srcRow.data();
      }
      if (!Blend) {
        surface_->WritePixels(span.Left, y, n, src);
        continue;
      }
      // Only the part between the first and the last pixel that is not fully transparent changes.
      int first = 0, last = n;
      while (first < last && (src[first] >> 24) == 0) ++first;
      while (last > first && (src[last - 1] >> 24) == 0) --last;
      if (first == last) continue;
      const int m = last - first;
      const uint32_t* dst = surface_->RowPointer(y);
      if (dst) {
        dst += span.Left + first;
      } else {
        surface_->ReadPixels(span.Left + first, y, m, outRow.data());
        dst = outRow.data();
      }
      blendRow(src + first, dst, outRow.data(), m);
      surface_->WritePixels(span.Left + first, y, m, outRow.data());
    }
    return;
  }

  // Nearest source column for each destination column, by pixel centres, so a picture one pixel
  // wider than its rectangle loses an inner column rather than an edge.
  std::vector<int> columns(static_cast<size_t>(area.Width()));
  for (int x = area.Left; x < area.Right; ++x)
    columns[static_cast<size_t>(x - area.Left)] =
        SourceRect.Left + static_cast<int>((2LL * (x - destSurface.Left) + 1) * sw / (2LL * dw));
  // The columns rise from left to right: only the source columns between the first and the last
  // one used (and readable) are read.
  const int readLeft = std::max(readable.Left, columns.front());
  const int readRight = std::min(readable.Right, columns.back() + 1);
  if (readLeft >= readRight) return;

  std::vector<uint32_t> srcRow(static_cast<size_t>(readRight - readLeft));
  std::vector<uint32_t> dst(static_cast<size_t>(area.Width()));
  for (int y = area.Top; y < area.Bottom; ++y) {
    const int sy = SourceRect.Top + static_cast<int>((2LL * (y - destSurface.Top) + 1) * sh / (2LL * dh));
    if (sy < readable.Top || sy >= readable.Bottom) continue;
    // src[sx - base] is source column sx, for sx in readLeft .. readRight - 1.
    const uint32_t* src = self ? nullptr : Source.RowPointer(sy);
    int base = 0;
    if (!src) {
      Source.ReadPixels(readLeft, sy, readRight - readLeft, srcRow.data());
      src = srcRow.data();
      base = readLeft;
    }
    surface_->ReadPixels(area.Left, y, area.Width(), dst.data());
    for (size_t i = 0; i < columns.size(); ++i) {
      const int sx = columns[i];
      if (sx < readLeft || sx >= readRight) continue;
      const uint32_t s = src[sx - base];
      dst[i] = Blend ? blendPixel(s, dst[i]) : s;
    }
    surface_->WritePixels(area.Left, y, area.Width(), dst.data());
  }
}

void TCanvas::TextOut(int X, int Y, const String& Text) {
  if (!surface_ || clip_.IsEmpty()) return;
  // In 64 bits first: a position near the int range's ends must not wrap around onto the surface.
  const long long x = static_cast<long long>(X) + origin_.X, y = static_cast<long long>(Y) + origin_.Y;
  constexpr long long kFar = 1 << 28;
  if (x < -kFar || x > kFar || y < -kFar || y > kFar) return;
  text::DrawLine(*surface_, static_cast<int>(x), static_cast<int>(y), clip_, font_, Text);
}

TSize TCanvas::TextExtent(const String& Text) const { return text::MeasureLine(font_, Text); }
