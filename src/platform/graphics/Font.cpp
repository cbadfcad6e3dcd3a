#include "platform/graphics/Font.h"

// Points and pixels at the 96 pixels per inch the layouts were made for.
int TFont::Size() const {
  int h = height_ < 0 ? -height_ : height_;
  return (h * 72 + 48) / 96;
}

void TFont::SetSize(int points) { height_ = -((points * 96 + 36) / 72); }

void TFont::Assign(const TFont& Source) {
  name_ = Source.name_;
  height_ = Source.height_;
  color_ = Source.color_;
  style_ = Source.style_;
  quality_ = Source.quality_;
}
