#pragma once
// The fill colour of a canvas.

#include "platform/graphics/Color.h"
#include "platform/rtl/Object.h"

class TBrush : public TObject {
public:
  TColor Color() const { return color_; }
  void SetColor(TColor c) { color_ = c; }

private:
  TColor color_ = clWhite;
};
