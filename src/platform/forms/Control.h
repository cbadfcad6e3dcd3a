#pragma once
// The base of every visible control: bounds within its parent, visibility, enabled state, and the
// mouse events the platform raises on it. A control is freed by its owner (TComponent), not by its
// parent; freeing a parent detaches its children.

#include <functional>

#include "platform/classes/Component.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Rect.h"

class TWinControl;

enum TMouseButton { mbLeft, mbRight, mbMiddle };

enum TShiftStateFlag : unsigned {
  ssShift = 1u << 0,
  ssAlt = 1u << 1,
  ssCtrl = 1u << 2,
  ssLeft = 1u << 3,
  ssRight = 1u << 4,
  ssMiddle = 1u << 5,
  ssDouble = 1u << 6,
};
using TShiftState = unsigned;

using TMouseEvent = std::function<void(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y)>;
using TMouseMoveEvent = std::function<void(TObject* Sender, TShiftState Shift, int X, int Y)>;

class TControl : public TComponent {
public:
  explicit TControl(TComponent* AOwner);
  ~TControl() override;

  int Left() const { return left_; }
  int Top() const { return top_; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  void SetLeft(int v) { SetBounds(v, top_, width_, height_); }
  void SetTop(int v) { SetBounds(left_, v, width_, height_); }
  void SetWidth(int v) { SetBounds(left_, top_, v, height_); }
  void SetHeight(int v) { SetBounds(left_, top_, width_, v); }
  // Moves and sizes the control at once; negative sizes are taken as 0.
  virtual void SetBounds(int ALeft, int ATop, int AWidth, int AHeight);
  // The control's rectangle in its parent's coordinates, and in its own (0, 0, Width, Height).
  TRect BoundsRect() const { return Bounds(left_, top_, width_, height_); }
  TRect ClientRect() const { return Rect(0, 0, width_, height_); }

  bool Visible() const { return visible_; }
  void SetVisible(bool v);
  bool Enabled() const { return enabled_; }
  virtual void SetEnabled(bool v);
  // Visible itself and through every parent up to the top-level control.
  bool Showing() const;

  // Background colour, where the control fills one.
  TColor Color() const { return color_; }
  void SetColor(TColor c);

  TWinControl* Parent() const { return parent_; }
  // Moves the control to the top of the new parent's children (null takes it off any parent).
  virtual void SetParent(TWinControl* AParent);

  // Headless: both repaint the control's area on the parent's surface before they return (the
  // parent's background, every sibling below, the control and every sibling above it).
  void Invalidate();
  virtual void Repaint();

  // Raised by the platform on the control under the pointer (or the one holding the mouse capture).
  // X and Y are in the control's own coordinates. The base raises the matching events.
  virtual void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y);
  virtual void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y);
  virtual void MouseMove(TShiftState Shift, int X, int Y);
  // The pointer entered or left the control (raised for disabled controls too).
  virtual void MouseEnter();
  virtual void MouseLeave();
  // A left press and release on the enabled control; raises OnClick.
  virtual void Click();

  TMouseEvent OnMouseDown;
  TMouseEvent OnMouseUp;
  TMouseMoveEvent OnMouseMove;
  TNotifyEvent OnMouseEnter;
  TNotifyEvent OnMouseLeave;
  TNotifyEvent OnClick;

  // The control's top-left corner in the coordinates of its top-level control.
  TPoint OriginInRoot() const;
  // The control's rectangle as it can be seen: cut by every parent, in top-level coordinates; empty
  // when the control is not showing.
  TRect VisibleRectInRoot() const;

protected:
  // Takes a new position without repainting anything: a top-level window that the window system
  // moved keeps its pixels.
  void MoveWithoutRepaint(int ALeft, int ATop) {
    left_ = ALeft;
    top_ = ATop;
  }

private:
  friend class TWinControl;

  int left_ = 0;
  int top_ = 0;
  int width_ = 0;
  int height_ = 0;
  bool visible_ = true;
  bool enabled_ = true;
  TColor color_ = clBtnFace;
  TWinControl* parent_ = nullptr;
};
