/*
 * Aims the canvas at the parent's surface again on every Canvas call, so moves, hiding and
 * reparenting count from the next call.
 */
#include "platform/forms/GraphicControl.h"

#include "platform/forms/WinControl.h"

TGraphicControl::TGraphicControl(TComponent* AOwner) : TControl(AOwner) {}

TCanvas* TGraphicControl::Canvas() {
  TPixelBuffer* surface = Parent() ? Parent()->Surface() : nullptr;
  if (!surface) {
    canvas_.SetTarget(nullptr);
    return &canvas_;
  }
  const TPoint o = OriginInRoot();
  TRect clip = VisibleRectInRoot();
  if (paintClip_) clip = Intersect(clip, *paintClip_);
  canvas_.SetTarget(surface, o, clip.Offset(-o.X, -o.Y));
  return &canvas_;
}

void TGraphicControl::paintClipped(const TRect& clip) {
  // Restores the previous clip even if Paint throws, so no pointer to the caller's rectangle is
  // left behind.
  struct Restore {
    const TRect*& slot;
    const TRect* saved;
    ~Restore() { slot = saved; }
  } restore{paintClip_, paintClip_};
  paintClip_ = &clip;
  Paint();
}
