/*
 * Keeps a container's list of children, finds the one at a point and paints them all into the
 * top-level control's buffer. RepaintRect cuts the area to its visible part, fills the background
 * and then goes through the children, calling itself for nested containers. Adding or removing a
 * visible child repaints its rectangle at once.
 */
#include "platform/forms/WinControl.h"

#include <algorithm>

#include "platform/forms/GraphicControl.h"

TWinControl::TWinControl(TComponent* AOwner) : TControl(AOwner) { surface_.SetOpaque(true); }

TWinControl::~TWinControl() {
  // Children are freed by their owners; they only lose their parent here.
  for (TControl* c : controls_) c->parent_ = nullptr;
  controls_.clear();
}

TControl* TWinControl::ControlAtPos(const TPoint& Pos, bool AllowDisabled, bool AllowWinControls) const {
  // Later children are painted on top, so the search runs backwards. A skipped child does not
  // block the ones beneath it.
  for (auto it = controls_.rbegin(); it != controls_.rend(); ++it) {
    TControl* c = *it;
    if (!c->Visible() || (!AllowDisabled && !c->Enabled())) continue;
    if (!AllowWinControls && dynamic_cast<TWinControl*>(c)) continue;
    if (c->BoundsRect().Contains(Pos)) return c;
  }
  return nullptr;
}

TPixelBuffer* TWinControl::Surface() {
  if (Parent()) return Parent()->Surface();
  // The buffer catches up with a changed size only here, when it is next asked for.
  if (surface_.Width() != Width() || surface_.Height() != Height()) surface_.SetSize(Width(), Height());
  return &surface_;
}

void TWinControl::RepaintRect(const TRect& r) {
  TPixelBuffer* surface = Surface();
  const TPoint o = OriginInRoot();
  const TRect area = Intersect(VisibleRectInRoot(), r.Offset(o.X, o.Y));  // root coordinates
  if (area.IsEmpty()) return;
  // For an origin of (10, 20), a visible area (10, 20, 40, 50) becomes (0, 0, 30, 30).
  const TRect local = area.Offset(-o.X, -o.Y);
  TCanvas canvas;
  canvas.SetTarget(surface, o, local);
  PaintBackground(canvas, local);
  // By index: a child's Paint may add or remove controls.
  for (size_t i = 0; i < controls_.size(); ++i) {
    TControl* c = controls_[i];
    if (!c->Visible()) continue;
    const TRect part = Intersect(c->BoundsRect(), local);
    if (part.IsEmpty()) continue;
    // A graphic child takes its area in root coordinates, a container in its own: part (12, 8, 20,
    // 16) of a container at (10, 5) becomes (2, 3, 10, 11).
    if (auto* g = dynamic_cast<TGraphicControl*>(c))
      g->paintClipped(part.Offset(o.X, o.Y));
    else if (auto* w = dynamic_cast<TWinControl*>(c))
      w->RepaintRect(part.Offset(-c->Left(), -c->Top()));
  }
}

void TWinControl::Repaint() { RepaintRect(ClientRect()); }

void TWinControl::PaintBackground(TCanvas& canvas, const TRect& r) {
  canvas.Brush()->SetColor(Color());
  canvas.FillRect(r);
}

void TWinControl::insertControl(TControl* c) {
  controls_.push_back(c);
  c->parent_ = this;
  if (c->Visible()) RepaintRect(c->BoundsRect());
}

void TWinControl::removeControl(TControl* c) {
  auto it = std::find(controls_.begin(), controls_.end(), c);
  if (it == controls_.end()) return;
  controls_.erase(it);
  c->parent_ = nullptr;
  // The child has already left the list, so this paints what lay beneath it.
  if (c->Visible()) RepaintRect(c->BoundsRect());
}
