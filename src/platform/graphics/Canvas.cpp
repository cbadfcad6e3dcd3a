#include "platform/graphics/Canvas.h"

#include <algorithm>
#include <cstdint>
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
      BlendPixels(src + first, dst, outRow.data(), m);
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
  std::vector<uint32_t> picked(Blend ? static_cast<size_t>(area.Width()) : 0);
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
    if (Blend) {
      // Columns that read nothing lay a clear pixel, which leaves the destination.
      for (size_t i = 0; i < columns.size(); ++i) {
        const int sx = columns[i];
        picked[i] = sx < readLeft || sx >= readRight ? 0 : src[sx - base];
      }
      BlendPixels(picked.data(), dst.data(), dst.data(), area.Width());
    } else {
      for (size_t i = 0; i < columns.size(); ++i) {
        const int sx = columns[i];
        if (sx >= readLeft && sx < readRight) dst[i] = src[sx - base];
      }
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
