/*
 * Aims the pointer at a control's centre: origin 10 and width 5 give X 12.
 */
#include "platform/headless/HeadlessMouse.h"

void HeadlessMouse::MoveOver(const TControl* c) {
  TPoint o = c->OriginInRoot();
  MoveTo(o.X + c->Width() / 2, o.Y + c->Height() / 2);
}

void HeadlessMouse::Click(const TControl* c, TMouseButton Button) {
  MoveOver(c);
  Press(Button);
  Release(Button);
}
