/*
 * Keeps a control's place and state and turns each change into a repaint through its parent.
 * Setters return early when nothing changes, then store the new value before repainting, because
 * the repaint reads the fields. Coordinates are relative to the parent; the two InRoot methods
 * climb the parent chain to convert them.
 */
#include "platform/forms/Control.h"

#include <algorithm>

#include "platform/forms/WinControl.h"
#include "platform/rtl/Exceptions.h"

TControl::TControl(TComponent* AOwner) : TComponent(AOwner) {}

TControl::~TControl() {
  if (parent_) parent_->removeControl(this);
}

void TControl::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
  AWidth = std::max(AWidth, 0);
  AHeight = std::max(AHeight, 0);
  if (ALeft == left_ && ATop == top_ && AWidth == width_ && AHeight == height_) return;
  // Taken before the fields change, so the union covers the area left behind as well as the new
  // one: moving a 20 wide control from 10 to 30 repaints 10 to 50.
  const TRect old = BoundsRect();
  left_ = ALeft;
  top_ = ATop;
  width_ = AWidth;
  height_ = AHeight;
  if (parent_)
    parent_->RepaintRect(Union(old, BoundsRect()));
  else
    Repaint();
}

void TControl::SetVisible(bool v) {
  if (v == visible_) return;
  visible_ = v;
  if (parent_)
    parent_->RepaintRect(BoundsRect());
  else
    Repaint();
}

void TControl::SetEnabled(bool v) {
  if (v == enabled_) return;
  enabled_ = v;
  Invalidate();
}

bool TControl::Showing() const { return visible_ && (!parent_ || parent_->Showing()); }

void TControl::SetColor(TColor c) {
  if (c == color_) return;
  color_ = c;
  Invalidate();
}

void TControl::SetParent(TWinControl* AParent) {
  if (AParent == parent_) return;
  // Climbs from the new parent to the root and runs before the detach, so a refused parent leaves
  // the control where it was.
  for (const TControl* p = AParent; p; p = p->parent_)
    if (p == this) throw Exception(u"Control cannot be its own parent");
  if (parent_) parent_->removeControl(this);
  if (AParent) AParent->insertControl(this);
}

void TControl::Invalidate() { Repaint(); }

void TControl::Repaint() {
  if (parent_) parent_->RepaintRect(BoundsRect());
}

void TControl::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  if (OnMouseDown) OnMouseDown(this, Button, Shift, X, Y);
}

void TControl::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
  if (OnMouseUp) OnMouseUp(this, Button, Shift, X, Y);
}

void TControl::MouseMove(TShiftState Shift, int X, int Y) {
  if (OnMouseMove) OnMouseMove(this, Shift, X, Y);
}

void TControl::MouseEnter() {
  if (OnMouseEnter) OnMouseEnter(this);
}

void TControl::MouseLeave() {
  if (OnMouseLeave) OnMouseLeave(this);
}

void TControl::Click() {
  if (OnClick) OnClick(this);
}

TPoint TControl::OriginInRoot() const {
  // The root's own Left and Top are left out: a label at (5, 5) on a panel at (10, 20) gives (15,
  // 25), wherever the form is.
  if (!parent_) return {0, 0};
  TPoint p = parent_->OriginInRoot();
  return {p.X + left_, p.Y + top_};
}

TRect TControl::VisibleRectInRoot() const {
  if (!Showing()) return {};
  if (!parent_) return ClientRect();
  TPoint o = OriginInRoot();
  return Intersect(parent_->VisibleRectInRoot(), Bounds(o.X, o.Y, width_, height_));
}
