#pragma once
// Turns pointer events on a top-level control into the control events of the platform: enter and
// leave as the pointer crosses controls (disabled ones too), presses and releases to the enabled
// control under the pointer, mouse capture while any button is held (the pressed control gets the
// moves and the release wherever the pointer is, and only it gets enter/leave meanwhile), and a
// click for a left press and release on the same control with the pointer still on it.
// Coordinates are the root's client coordinates. A windowing backend feeds it its events; it lives
// no longer than its root, while the controls under it may come and go at any time.

#include "platform/forms/Control.h"
#include "platform/forms/WinControl.h"

class TMouseInput {
public:
  explicit TMouseInput(TWinControl* Root);

  void Move(int X, int Y, TShiftState Shift = 0);
  void Press(TMouseButton Button, int X, int Y, TShiftState Shift = 0);
  void Release(TMouseButton Button, int X, int Y, TShiftState Shift = 0);
  // The pointer left the root's area.
  void Leave();

  // The control that last got an enter without its leave, and the one holding the capture.
  TControl* Hovered() const;
  TControl* Captured() const;

private:
  // The deepest control at p (root coordinates); the root itself when no child is there.
  TControl* controlAt(TPoint p, bool allowDisabled) const;
  bool alive(TControl* c) const;
  void updateHover(TControl* under);
  TShiftState shift(TShiftState extra) const;
  TPoint local(TControl* c, TPoint p) const;

  TWinControl* root_;
  TPoint pos_;
  bool inside_ = false;
  TControl* hovered_ = nullptr;
  TControl* captured_ = nullptr;
  TControl* clickCandidate_ = nullptr;
  unsigned buttons_ = 0;  // ssLeft | ssRight | ssMiddle of the held buttons
};
