#pragma once
// The pixels of a message box: a plain light theme drawn into a pixel buffer, which the dialog's
// window then puts on the screen.

#include <cstdint>

#include "platform/graphics/Surface.h"
#include "platform/x11/MessageDialogLayout.h"

// What changes while a box is shown; indexes into the layout's buttons, -1 for none.
struct TDialogState {
  int focused = 0;   // the button that Enter and Space answer
  int hot = -1;      // under the pointer
  int pressed = -1;  // held down by the pointer or Space
};

// The theme's colours as 0x00RRGGBB.
namespace DialogColors {
constexpr uint32_t Background = 0xFFFFFF;
constexpr uint32_t Strip = 0xF0F0F0;
constexpr uint32_t Text = 0x000000;
constexpr uint32_t ButtonFace = 0xE1E1E1;
constexpr uint32_t ButtonBorder = 0xADADAD;
constexpr uint32_t ButtonHotFace = 0xE5F1FB;
constexpr uint32_t ButtonPressedFace = 0xCCE4F7;
constexpr uint32_t FocusBorder = 0x0078D7;
constexpr uint32_t PressedBorder = 0x005499;
constexpr uint32_t ErrorRed = 0xD8322A;
constexpr uint32_t WarningYellow = 0xF8C630;
constexpr uint32_t InfoBlue = 0x1C6FD0;
constexpr uint32_t IconMark = 0xFFFFFF;
constexpr uint32_t WarningMark = 0x000000;
}  // namespace DialogColors

// Sizes the buffer to the layout and draws the whole box into it.
void PaintMessageDialog(TPixelBuffer& buffer, const TDialogLayout& layout, const TDialogState& state);
