/*
 * Routes pointer events, given in the root's coordinates, to the controls of one window, and keeps
 * hover, capture, held buttons and the click candidate between calls. Press and Release first run
 * Move when the position is new or the pointer was outside, so hover is up to date before the
 * button event. The first button pressed captures the control under it; further buttons and moves
 * go there until the last one is released. Event handlers may change the control tree, so
 * remembered controls are looked up again before they are called.
 */
#include "platform/forms/MouseInput.h"

namespace {
unsigned buttonFlag(TMouseButton b) {
  switch (b) {
    case mbLeft: return ssLeft;
    case mbRight: return ssRight;
    case mbMiddle: return ssMiddle;
  }
  return 0;
}

// Searches the whole subtree by comparing addresses and never dereferences c, so c may point to a
// control already freed.
bool contains(const TWinControl* w, const TControl* c) {
  for (int i = 0; i < w->ControlCount(); ++i) {
    const TControl* child = w->Controls(i);
    if (child == c) return true;
    if (auto* cw = dynamic_cast<const TWinControl*>(child); cw && contains(cw, c)) return true;
  }
  return false;
}
}  // namespace

TMouseInput::TMouseInput(TWinControl* Root) : root_(Root) {}

// A control freed or taken out of the window since it was remembered is no longer looked at; only
// pointers still found in the tree are followed.
bool TMouseInput::alive(TControl* c) const { return c && (c == root_ || contains(root_, c)); }

TControl* TMouseInput::Hovered() const { return alive(hovered_) ? hovered_ : nullptr; }
TControl* TMouseInput::Captured() const { return alive(captured_) ? captured_ : nullptr; }

// Returns the deepest control at p, or the container itself where no child is hit.
TControl* TMouseInput::controlAt(TPoint p, bool allowDisabled) const {
  if (!root_->Showing() || !root_->ClientRect().Contains(p)) return nullptr;
  if (!allowDisabled && !root_->Enabled()) return nullptr;
  TWinControl* w = root_;
  for (;;) {
    TControl* c = w->ControlAtPos(p, allowDisabled, true);
    if (!c) return w;
    auto* cw = dynamic_cast<TWinControl*>(c);
    if (!cw) return c;
    // The next search expects coordinates relative to the child: x = 30 in a child at Left 10
    // becomes 20.
    p = {p.X - c->Left(), p.Y - c->Top()};
    w = cw;
  }
}

TShiftState TMouseInput::shift(TShiftState extra) const { return extra | buttons_; }

TPoint TMouseInput::local(TControl* c, TPoint p) const {
  TPoint o = c->OriginInRoot();
  return {p.X - o.X, p.Y - o.Y};
}

// While a control holds the capture only it is entered or left.
void TMouseInput::updateHover(TControl* under) {
  TControl* capture = Captured();
  // With a capture and the pointer elsewhere, desired is null: the captured control is left and no
  // other is entered.
  TControl* desired = capture ? (under == capture ? capture : nullptr) : under;
  TControl* current = Hovered();
  if (desired == current) {
    // Hovered() may have turned a dead pointer into null; storing it forgets that pointer.
    hovered_ = current;
    return;
  }
  // Stored before the handlers run, so a nested call sees the new state. MouseLeave may remove the
  // next control or move the hover on, hence the checks before MouseEnter.
  hovered_ = desired;
  if (current) current->MouseLeave();
  if (desired && alive(desired) && hovered_ == desired) desired->MouseEnter();
}

void TMouseInput::Move(int X, int Y, TShiftState Shift) {
  pos_ = {X, Y};
  inside_ = true;
  // Hover counts disabled controls, while the move event below goes to enabled ones unless there
  // is a capture.
  updateHover(controlAt(pos_, true));
  TControl* target = Captured();
  // With a button held but no live capture, the move is delivered to no control.
  if (!target && buttons_ == 0) target = controlAt(pos_, false);
  if (target) {
    TPoint p = local(target, pos_);
    target->MouseMove(shift(Shift), p.X, p.Y);
  }
}

void TMouseInput::Press(TMouseButton Button, int X, int Y, TShiftState Shift) {
  if (!inside_ || pos_ != TPoint{X, Y}) Move(X, Y, Shift);
  TControl* target = nullptr;
  if (buttons_ == 0) {
    target = controlAt(pos_, false);
    // May be null over a disabled window; further presses then reach no control until all buttons
    // are up.
    captured_ = target;
  } else {
    target = Captured();
  }
  // Added before MouseDown so that its shift state includes this button; Release removes it before
  // MouseUp.
  buttons_ |= buttonFlag(Button);
  if (Button == mbLeft) clickCandidate_ = target;
  if (target) {
    TPoint p = local(target, pos_);
    target->MouseDown(Button, shift(Shift), p.X, p.Y);
  }
}

void TMouseInput::Release(TMouseButton Button, int X, int Y, TShiftState Shift) {
  if (!inside_ || pos_ != TPoint{X, Y}) Move(X, Y, Shift);
  const unsigned flag = buttonFlag(Button);
  if ((buttons_ & flag) == 0) return;  // a release without its press
  buttons_ &= ~flag;
  TControl* target = Captured();
  if (target) {
    // Computed before Click, whose handler may free the target; MouseUp then uses the stored point
    // after checking that the target is still there.
    const TPoint p = local(target, pos_);
    // As on the platform, the click comes before the release event, and only when the pointer is
    // still on the control that got the press.
    if (Button == mbLeft) {
      TControl* candidate = clickCandidate_;
      clickCandidate_ = nullptr;
      if (candidate == target && target->Enabled() && target->ClientRect().Contains(p)) target->Click();
    }
    if (alive(target)) target->MouseUp(Button, shift(Shift), p.X, p.Y);
  }
  if (Button == mbLeft) clickCandidate_ = nullptr;
  // The last button up ends the capture, and hover is worked out afresh so the control now under
  // the pointer is entered.
  if (buttons_ == 0) {
    captured_ = nullptr;
    updateHover(inside_ ? controlAt(pos_, true) : nullptr);
  }
}

// Held buttons and the capture stay, so a drag goes on when the pointer returns.
void TMouseInput::Leave() {
  inside_ = false;
  updateHover(nullptr);
}
