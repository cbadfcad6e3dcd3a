#include "platform/graphics/Font.h"

// Points and pixels at the 96 pixels per inch the layouts were made for.
int TFont::Size() const {
  int h = height_ < 0 ? -height_ : height_;
  return (h * 72 + 48) / 96;
}

void TFont::SetSize(int points) { height_ = -((points * 96 + 36) / 72); }
