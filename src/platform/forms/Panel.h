#pragma once
// A plain container filled with its colour. Bevels are kept as set but not drawn: the launcher's
// panels have none.

#include "platform/forms/WinControl.h"
#include "platform/rtl/String.h"

enum TBevelCut { bvNone, bvLowered, bvRaised, bvSpace };

class TPanel : public TWinControl {
public:
  explicit TPanel(TComponent* AOwner);

  TBevelCut BevelOuter() const { return bevelOuter_; }
  void SetBevelOuter(TBevelCut b) { bevelOuter_ = b; }
  const String& Caption() const { return caption_; }
  void SetCaption(const String& c) { caption_ = c; }

private:
  TBevelCut bevelOuter_ = bvRaised;
  String caption_;
};
