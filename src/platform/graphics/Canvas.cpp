#include "platform/graphics/Canvas.h"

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

namespace {
// Straight alpha over the destination: out = src*a + dst*(1-a), rounded; the result's alpha is the
// usual "over" of both.
uint32_t blendPixel(uint32_t src, uint32_t dst) {
  const uint32_t a = src >> 24;
  if (a == 255) return src;
  if (a == 0) return dst;
  uint32_t out = 0;
  for (int shift = 0; shift < 24; shift += 8) {
    uint32_t s = (src >> shift) & 0xFF, d = (dst >> shift) & 0xFF;
    out |= ((s * a + d * (255 - a) + 127) / 255) << shift;
  }
  uint32_t da = dst >> 24;
  uint32_t oa = a + (da * (255 - a) + 127) / 255;
  return out | (oa << 24);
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

  // Nearest source column for each destination column, by pixel centres, so a picture one pixel
  // wider than its rectangle loses an inner column rather than an edge.
  std::vector<int> columns(static_cast<size_t>(area.Width()));
  for (int x = area.Left; x < area.Right; ++x)
    columns[static_cast<size_t>(x - area.Left)] =
        SourceRect.Left + static_cast<int>((2LL * (x - destSurface.Left) + 1) * sw / (2LL * dw));

  std::vector<uint32_t> src(static_cast<size_t>(Source.Width()));
  std::vector<uint32_t> dst(static_cast<size_t>(area.Width()));
  for (int y = area.Top; y < area.Bottom; ++y) {
    const int sy = SourceRect.Top + static_cast<int>((2LL * (y - destSurface.Top) + 1) * sh / (2LL * dh));
    if (sy < readable.Top || sy >= readable.Bottom) continue;
    Source.ReadPixels(readable.Left, sy, readable.Width(), src.data() + readable.Left);
    surface_->ReadPixels(area.Left, y, area.Width(), dst.data());
    for (size_t i = 0; i < columns.size(); ++i) {
      const int sx = columns[i];
      if (sx < readable.Left || sx >= readable.Right) continue;
      const uint32_t s = src[static_cast<size_t>(sx)];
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
