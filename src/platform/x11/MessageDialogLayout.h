#pragma once
// What a message box shows and where: its buttons and icon from the box's flags, its text broken
// into lines, and the places of everything in the dialog's window. Kept apart from the X11 code so
// that the window, its painting and the tests all read one layout.

#include <functional>
#include <string_view>
#include <vector>

#include "platform/graphics/Rect.h"
#include "platform/rtl/String.h"

class TCanvas;

// A button of a box: its caption and the answer it gives.
struct TDialogButton {
  String caption;
  int result = 0;
};

// The buttons that the flags' low four bits name, in their order on screen; the first is the
// default. Unknown combinations get a single OK button, so a box can always be answered.
std::vector<TDialogButton> DialogButtons(unsigned type);

// The answer of Escape and of the window's close button; 0 when the box has no way out but its
// buttons (Yes/No boxes, as on the platform).
int DialogCancelResult(unsigned type);

// The kind of picture beside the text.
enum class TDialogIcon { NoIcon, Error, Question, Warning, Information };
TDialogIcon DialogIcon(unsigned type);

// Width of a run of text in pixels.
using TTextMeasure = std::function<int(std::u16string_view)>;

// Breaks text into the lines a box shows: each "\n" (or "\r\n") starts a new line, and a line wider
// than maxWidth is wrapped at spaces; a word wider than maxWidth on its own is cut between
// characters (never inside a surrogate pair). At most maxLines lines come back; when text was left
// over, the last one ends in an ellipsis.
std::vector<String> WrapDialogText(const String& text, int maxWidth, const TTextMeasure& measure,
                                   size_t maxLines = 1000);

// Where everything of a box lies, in the dialog window's pixels.
struct TDialogLayout {
  int width = 0;
  int height = 0;
  TDialogIcon icon = TDialogIcon::NoIcon;
  TRect iconRect;                 // empty without an icon
  TRect textRect;                 // the block of all lines
  int lineHeight = 0;             // distance between line tops
  std::vector<String> lines;
  TRect buttonStrip;              // the band at the bottom that holds the buttons
  std::vector<TDialogButton> buttons;
  std::vector<TRect> buttonRects; // one per button, same order
};

// Sets the canvas's font to the one boxes use: the desktop's default sans face, 10 points.
void SetDialogFont(TCanvas& canvas);

// Lays out a box for a work area of maxWidth x maxHeight pixels, measuring with the canvas's font
// (set it with SetDialogFont first). The window never exceeds the work area; lines that do not fit
// are dropped (the last shown one ends in an ellipsis).
TDialogLayout LayoutMessageDialog(const String& text, unsigned type, TCanvas& canvas, int maxWidth,
                                  int maxHeight);

// The button under a point, or -1.
int DialogButtonAt(const TDialogLayout& layout, int x, int y);
