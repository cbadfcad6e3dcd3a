#pragma once
// A control without a window of its own: it paints on its parent's surface, inside its own bounds.
// Its canvas always exists; while the control has no parent (or is not showing) the canvas is
// detached and everything drawn on it is dropped, so Paint may run at any time.

#include "platform/forms/Control.h"
#include "platform/graphics/Canvas.h"

class TGraphicControl : public TControl {
public:
  explicit TGraphicControl(TComponent* AOwner);

  // The control's part of its parent's surface: (0, 0) is the control's top-left corner, drawing is
  // clipped to the control and to every parent.
  TCanvas* Canvas();
  // Draws the control on its canvas; the parent calls it in its repaints.
  virtual void Paint() {}

private:
  friend class TWinControl;
  // Runs Paint with the canvas further clipped to `clip` (top-level coordinates).
  void paintClipped(const TRect& clip);

  TCanvas canvas_;
  const TRect* paintClip_ = nullptr;
};
