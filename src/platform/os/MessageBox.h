#pragma once
// Message boxes with the platform's flags and results. Boxes have no owner window; any thread may
// show one, and the calling thread waits until it is closed while the windows stay responsive.

#include <functional>
#include <vector>

#include "platform/rtl/String.h"

using HWND = void*;

constexpr unsigned MB_OK = 0x00000000;
constexpr unsigned MB_OKCANCEL = 0x00000001;
constexpr unsigned MB_YESNO = 0x00000004;
constexpr unsigned MB_ICONERROR = 0x00000010;
constexpr unsigned MB_ICONQUESTION = 0x00000020;
constexpr unsigned MB_ICONWARNING = 0x00000030;
constexpr unsigned MB_ICONINFORMATION = 0x00000040;

constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

int MessageBoxW(HWND owner, const String& text, const String& caption, unsigned type);

// What shows the boxes: the window backend installs a dialog, the headless backend records them.
struct MessageBoxBackend {
  virtual ~MessageBoxBackend() = default;
  virtual int Show(const String& text, const String& caption, unsigned type) = 0;
};
// The backend is process-wide; null restores the default (a line on standard error, answering OK).
void SetMessageBoxBackend(MessageBoxBackend* backend);
