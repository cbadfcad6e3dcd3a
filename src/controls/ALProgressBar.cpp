#include "controls/ALProgressBar.h"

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
  Paint();
}

void TALProgressBar::SetBar(const TPngImage* Value) {
  Bar->Assign(Value);
  Bar->RemoveTransparency();
  Paint();
}

void TALProgressBar::SetPeak(const TPngImage* Value) {
  Peak->Assign(Value);
  Paint();
}

void TALProgressBar::SetDecoration(const TPngImage* Value) {
  Decoration->Assign(Value);
  Paint();
}

void TALProgressBar::SetPeakX(int Value) {
  PeakOffsetX = Value;
  Paint();
}

void TALProgressBar::SetPeakY(int Value) {
  PeakOffsetY = Value;
  Paint();
}

void TALProgressBar::SetDecorX(int Value) {
  DecorationOffsetX = Value;
  Paint();
}

void TALProgressBar::SetDecorY(int Value) {
  DecorationOffsetY = Value;
  Paint();
}

void TALProgressBar::SetMin(int64_t Value) {
  Min = Value;
  Paint();
}

void TALProgressBar::SetMax(int64_t Value) {
  Max = Value;
  Paint();
}

void TALProgressBar::SetPosition(int64_t Value) {
  Position = Value;
  Paint();
}

void TALProgressBar::SetProgressDirection(TProgressDirection Value) {
  Direction = Value;
  Paint();
}

void TALProgressBar::Paint() {
  const int W = Width(), H = Height();
  FBuffer->SetSize(W, H);
  TCanvas* buffer = FBuffer->Canvas();
  buffer->StretchDraw(Rect(0, 0, Background->Width(), Background->Height()), Background);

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
    buffer->CopyRect(fill, Bar->Canvas(), fill);
    // A full bar has no moving edge to mark.
    if (!Peak->Empty() && Position < Max) buffer->StretchDraw(peak, Peak);
  }

  if (!Decoration->Empty())
    buffer->StretchDraw(Rect(DecorationOffsetX, DecorationOffsetY, DecorationOffsetX + Decoration->Width(),
                             DecorationOffsetY + Decoration->Height()),
                        Decoration);

  Canvas()->CopyRect(Rect(0, 0, W, H), buffer, Rect(0, 0, W, H));
}
