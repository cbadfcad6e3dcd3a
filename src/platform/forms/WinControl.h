#pragma once
// A control that holds other controls. Its children are painted in the order they were added (the
// first at the bottom) onto a surface: a top-level control (one without a parent) owns a pixel
// buffer of its own size; a nested one paints into its top-level control's buffer, clipped to
// itself.

#include <vector>

#include "platform/forms/Control.h"
#include "platform/graphics/Canvas.h"
#include "platform/graphics/Surface.h"

class TWinControl : public TControl {
public:
  explicit TWinControl(TComponent* AOwner);
  ~TWinControl() override;

  int ControlCount() const { return static_cast<int>(controls_.size()); }
  TControl* Controls(int i) const { return controls_.at(static_cast<size_t>(i)); }

  // The topmost visible child containing pos (client coordinates); disabled children only with
  // AllowDisabled, windowed children only with AllowWinControls. Null when none.
  TControl* ControlAtPos(const TPoint& Pos, bool AllowDisabled, bool AllowWinControls = false) const;

  // The buffer this control and its children paint on: its own (always of the control's size, all
  // pixels opaque) when top-level, else its top-level control's.
  TPixelBuffer* Surface();

  // Repaints r (client coordinates): background, then every visible child meeting it, in order.
  void RepaintRect(const TRect& r);
  void Repaint() override;

protected:
  // Fills the background of area r (canvas at the control's top-left, clipped to r).
  virtual void PaintBackground(TCanvas& canvas, const TRect& r);

private:
  friend class TControl;
  void insertControl(TControl* c);
  void removeControl(TControl* c);

  std::vector<TControl*> controls_;
  TPixelBuffer surface_;
};
