#include "controls/ALProgressBar.h"

#include <algorithm>

namespace {

__extension__ typedef unsigned __int128 Wide;

// Columns (or rows) of the extent that are filled for Min < Position and Min < Max: the share
// (Position - Min) / (Max - Min) of the extent, truncated, never above the extent. Worked out on
// unsigned differences and a 128-bit product, which give the exact quotient for every 64-bit range,
// so extreme values cannot overflow.
int fillLength(int64_t position, int64_t min, int64_t max, int extent) {
  const uint64_t done = static_cast<uint64_t>(position) - static_cast<uint64_t>(min);
  const uint64_t range = static_cast<uint64_t>(max) - static_cast<uint64_t>(min);
  if (done >= range) return extent;
  return static_cast<int>(static_cast<Wide>(done) * static_cast<unsigned>(extent) / range);
}

// The smallest rectangle holding the pixels inside one of a and b but not both. Fills grow from a
// common side, so that is mostly the strip between their moving edges.
TRect changedBetween(const TRect& a, const TRect& b) {
  if (a == b) return {};
  if (a.IsEmpty() || b.IsEmpty()) return Union(a, b);
  const bool rows = a.Top == b.Top && a.Bottom == b.Bottom;
  const bool columns = a.Left == b.Left && a.Right == b.Right;
  if (rows && a.Left == b.Left) return Rect(std::min(a.Right, b.Right), a.Top, std::max(a.Right, b.Right), a.Bottom);
  if (rows && a.Right == b.Right) return Rect(std::min(a.Left, b.Left), a.Top, std::max(a.Left, b.Left), a.Bottom);
  if (columns && a.Top == b.Top) return Rect(a.Left, std::min(a.Bottom, b.Bottom), a.Right, std::max(a.Bottom, b.Bottom));
  if (columns && a.Bottom == b.Bottom) return Rect(a.Left, std::min(a.Top, b.Top), a.Right, std::max(a.Top, b.Top));
  return Union(a, b);
}

// Whether every pixel of inner lies in outer.
bool contains(const TRect& outer, const TRect& inner) {
  return inner.IsEmpty() || (inner.Left >= outer.Left && inner.Top >= outer.Top && inner.Right <= outer.Right &&
                             inner.Bottom <= outer.Bottom);
}

}  // namespace

TALProgressBar::TALProgressBar(TComponent* AOwner)
    : TGraphicControl(AOwner),
      Bar(new TPngImage),
      Background(new TPngImage),
      Peak(new TPngImage),
      Decoration(new TPngImage),
      FBuffer(std::make_unique<TBitmap>()) {
  SetWidth(200);
  SetHeight(20);
  FBuffer->SetPixelFormat(pf24bit);
}

TALProgressBar::~TALProgressBar() {
  delete Bar;
  delete Background;
  delete Peak;
  delete Decoration;
}

void TALProgressBar::SetBackground(const TPngImage* Value) {
  Background->Assign(Value);
  Background->RemoveTransparency();
  SetWidth(Background->Width());
  SetHeight(Background->Height());
  update();
}

void TALProgressBar::SetBar(const TPngImage* Value) {
  Bar->Assign(Value);
  Bar->RemoveTransparency();
  update();
}

void TALProgressBar::SetPeak(const TPngImage* Value) {
  Peak->Assign(Value);
  update();
}

void TALProgressBar::SetDecoration(const TPngImage* Value) {
  Decoration->Assign(Value);
  update();
}

void TALProgressBar::SetPeakX(int Value) {
  PeakOffsetX = Value;
  update();
}

void TALProgressBar::SetPeakY(int Value) {
  PeakOffsetY = Value;
  update();
}

void TALProgressBar::SetDecorX(int Value) {
  DecorationOffsetX = Value;
  update();
}

void TALProgressBar::SetDecorY(int Value) {
  DecorationOffsetY = Value;
  update();
}

void TALProgressBar::SetMin(int64_t Value) {
  Min = Value;
  update();
}

void TALProgressBar::SetMax(int64_t Value) {
  Max = Value;
  update();
}

void TALProgressBar::SetPosition(int64_t Value) {
  Position = Value;
  update();
}

void TALProgressBar::SetProgressDirection(TProgressDirection Value) {
  Direction = Value;
  update();
}

TALProgressBar::Composition TALProgressBar::composition() const {
  Composition c;
  c.width = Width();
  c.height = Height();
  c.background = Background->ChangeStamp();
  c.bar = Bar->ChangeStamp();
  c.peak = Peak->ChangeStamp();
  c.decoration = Decoration->ChangeStamp();
  const int W = c.width, H = c.height;
  if (Position > Min && Max > Min) {
    const bool horizontal = Direction == pdLeftToRight || Direction == pdRightToLeft;
    const int w = fillLength(Position, Min, Max, horizontal ? W : H);
    const int pW = Peak->Width(), pH = Peak->Height();
    TRect fill, peak;
    if (horizontal) {
      fill = Direction == pdLeftToRight ? Rect(0, 0, w, H) : Rect(W - w, 0, W, H);
      const int cx = (Direction == pdLeftToRight ? w : W - w) + PeakOffsetX;
      peak = Rect(cx - pW / 2, (H - pH) / 2 + PeakOffsetY, cx + pW / 2, (H + pH) / 2 + PeakOffsetY);
    } else {
      fill = Direction == pdTopToBottom ? Rect(0, 0, W, w) : Rect(0, H - w, W, H);
      const int cy = (Direction == pdTopToBottom ? w : H - w) + PeakOffsetY;
      peak = Rect((W - pW) / 2 + PeakOffsetX, cy - pH / 2, (W + pW) / 2 + PeakOffsetX, cy + pH / 2);
    }
    if (!fill.IsEmpty()) c.fill = fill;
    // A full bar has no moving edge to mark.
    if (!Peak->Empty() && Position < Max && !peak.IsEmpty()) c.peakRect = peak;
  }
  if (!Decoration->Empty())
    c.decorRect = Rect(DecorationOffsetX, DecorationOffsetY, DecorationOffsetX + Decoration->Width(),
                       DecorationOffsetY + Decoration->Height());
  return c;
}

bool TALProgressBar::composesAlone() const {
  return Background->TransparencyMode() == ptmNone && Background->Width() >= Width() &&
         Background->Height() >= Height();
}

void TALProgressBar::composeWhole(const Composition& c) {
  FBuffer->SetSize(c.width, c.height);
  TCanvas* buffer = FBuffer->Canvas();
  buffer->StretchDraw(Rect(0, 0, Background->Width(), Background->Height()), Background);
  if (!c.fill.IsEmpty()) buffer->CopyRect(c.fill, Bar->Canvas(), c.fill);
  if (!c.peakRect.IsEmpty()) buffer->StretchDraw(c.peakRect, Peak);
  if (!c.decorRect.IsEmpty()) buffer->StretchDraw(c.decorRect, Decoration);
}

TRect TALProgressBar::compose(const Composition& c) {
  const TRect whole = Rect(0, 0, c.width, c.height);
  Composition moved = composed_;
  moved.fill = c.fill;
  moved.peakRect = c.peakRect;
  if (!composesAlone() || !composedValid_ || !(moved == c)) {
    composeWhole(c);
    composed_ = c;
    composedValid_ = composesAlone();
    return whole;
  }
  // Only the fill and the peak moved: every layer is drawn again where either did, clipped there;
  // each pixel comes out as the whole paint would make it, as no layer reads its neighbours.
  TRect region = changedBetween(composed_.fill, c.fill);
  if (composed_.peakRect != c.peakRect) region = Union(region, Union(composed_.peakRect, c.peakRect));
  region = Intersect(region, whole);
  composed_ = c;
  if (region.IsEmpty()) return {};
  TCanvas part;
  part.SetTarget(FBuffer->Canvas()->Target(), {0, 0}, region);
  part.StretchDraw(Rect(0, 0, Background->Width(), Background->Height()), Background);
  if (!c.fill.IsEmpty()) part.CopyRect(c.fill, Bar->Canvas(), c.fill);
  if (!c.peakRect.IsEmpty()) part.StretchDraw(c.peakRect, Peak);
  if (!c.decorRect.IsEmpty()) part.StretchDraw(c.decorRect, Decoration);
  return region;
}

void TALProgressBar::show(TCanvas* canvas, const TRect& r) {
  canvas->CopyRect(r, FBuffer->Canvas(), r);
  const auto* surface = dynamic_cast<const TPixelBuffer*>(canvas->Target());
  const TRect clip = canvas->ClipRect();
  if (!surface || clip.IsEmpty() || !composedValid_) {
    shown_.valid = false;
    return;
  }
  // A part copied over an intact picture leaves it whole inside the present clip only.
  shown_ = Shown{true, composed_, surface, OriginInRoot(), clip, TPixelBuffer::WriteCount()};
}

void TALProgressBar::update() {
  const Composition c = composition();
  const bool wasComposed = composedValid_;
  const Composition before = composed_;
  const TRect changed = compose(c);
  TCanvas* canvas = Canvas();
  const auto* surface = dynamic_cast<const TPixelBuffer*>(canvas->Target());
  const TRect clip = canvas->ClipRect();
  const TPoint origin = OriginInRoot();
  // The surface still shows the bar as FBuffer held it when nothing has written to the bar's rows
  // since it was copied there (through the same canvas or a wider one).
  const bool intact = surface && !clip.IsEmpty() && composedValid_ && wasComposed && shown_.valid &&
                      shown_.what == before && shown_.surface == surface && shown_.origin == origin &&
                      contains(shown_.clip, clip) &&
                      !surface->RowsWrittenSince(origin.Y + clip.Top, origin.Y + clip.Bottom, shown_.writes);
  if (!intact) {
    show(canvas, Rect(0, 0, c.width, c.height));
    return;
  }
  if (changed.IsEmpty()) {
    shown_.what = c;
    return;
  }
  show(canvas, changed);
}

void TALProgressBar::Paint() {
  const Composition c = composition();
  compose(c);
  show(Canvas(), Rect(0, 0, c.width, c.height));
}
