#pragma once
// Pictures of solid regions and a window whose pixels the control tests read.

#include <memory>

#include "platform/forms/Panel.h"
#include "platform/graphics/PngImage.h"

// A w x h truecolour picture of one colour; with an alpha value, it has an alpha channel.
inline std::unique_ptr<TPngImage> SolidPng(int w, int h, TColor c, int alpha = -1) {
  auto png = std::make_unique<TPngImage>();
  png->CreateBlank(alpha < 0 ? COLOR_RGB : COLOR_RGBALPHA, 8, w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = png->Scanline(y) + x * 3;
      p[0] = GetBValue(c);
      p[1] = GetGValue(c);
      p[2] = GetRValue(c);
      if (alpha >= 0) png->AlphaScanline(y)[x] = static_cast<uint8_t>(alpha);
    }
  return png;
}

// A top-level panel standing in for the window: its surface is what the screen would show.
inline std::unique_ptr<TPanel> Window(int w, int h, TColor c = clBlack) {
  auto panel = std::make_unique<TPanel>(nullptr);
  panel->SetBounds(0, 0, w, h);
  panel->SetColor(c);
  return panel;
}

inline TColor At(TWinControl& w, int x, int y) { return ColorFromPixel(w.Surface()->Pixel(x, y)); }
