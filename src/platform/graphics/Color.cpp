#include "platform/graphics/Color.h"

TColor ColorToRGB(TColor c) {
  if ((static_cast<uint32_t>(c) & 0xFF000000u) != 0xFF000000u) return c;
  // The classic theme's values of the system colours the layouts can name.
  switch (c & 0xFF) {
    case 0x05: return clWhite;                // window background
    case 0x08: return clBlack;                // window text
    case 0x0F: return RGB(240, 240, 240);     // button face
    case 0x10: return RGB(160, 160, 160);     // button shadow
    case 0x12: return clBlack;                // button text
    case 0x14: return clWhite;                // button highlight
    default: return RGB(240, 240, 240);
  }
}
