#pragma once
// A pointer for tests: moves over and clicks controls of a window like a user would, through the
// same dispatch a windowing backend uses.

#include "platform/forms/MouseInput.h"

class HeadlessMouse {
public:
  explicit HeadlessMouse(TWinControl* Root) : input_(Root) {}

  // Points are the root's client coordinates.
  void MoveTo(int X, int Y) {
    pos_ = {X, Y};
    input_.Move(X, Y);
  }
  // Moves to the centre of a control (any depth under the root).
  void MoveOver(const TControl* c);
  void Press(TMouseButton Button = mbLeft) { input_.Press(Button, pos_.X, pos_.Y); }
  void Release(TMouseButton Button = mbLeft) { input_.Release(Button, pos_.X, pos_.Y); }
  // Moves over the control, presses and releases the button there.
  void Click(const TControl* c, TMouseButton Button = mbLeft);
  // The pointer leaves the window.
  void LeaveWindow() { input_.Leave(); }

  TMouseInput& Input() { return input_; }

private:
  TMouseInput input_;
  TPoint pos_;
};
