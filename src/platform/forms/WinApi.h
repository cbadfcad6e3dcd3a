#pragma once
// The window functions of the platform that the launcher's code calls, over the forms and their
// window-system peers. A window handle (HWND) is the form; a device context (HDC) is a canvas.

#include <cstdint>

#include "platform/forms/Form.h"
#include "platform/graphics/Canvas.h"
#include "platform/graphics/Region.h"

using HDC = TCanvas*;
using BOOL = int;
using LONG = int32_t;
using UINT = unsigned;
using BYTE = uint8_t;
using COLORREF = uint32_t;

struct POINT { LONG x = 0; LONG y = 0; };
struct SIZE { LONG cx = 0; LONG cy = 0; };
struct RECT { LONG left = 0; LONG top = 0; LONG right = 0; LONG bottom = 0; };

struct BLENDFUNCTION {
  BYTE BlendOp;
  BYTE BlendFlags;
  BYTE SourceConstantAlpha;
  BYTE AlphaFormat;
};
constexpr BYTE AC_SRC_OVER = 0;
constexpr BYTE AC_SRC_ALPHA = 1;
constexpr uint32_t ULW_COLORKEY = 1;
constexpr uint32_t ULW_ALPHA = 2;

constexpr int GWL_EXSTYLE = -20;
constexpr LONG WS_EX_LAYERED = 0x00080000;

inline const HWND HWND_TOP = nullptr;
constexpr UINT SWP_NOSIZE = 0x0001;
constexpr UINT SWP_NOMOVE = 0x0002;
constexpr UINT SWP_NOZORDER = 0x0004;
constexpr UINT SWP_NOACTIVATE = 0x0010;

LONG GetWindowLongW(HWND hWnd, int index);
LONG SetWindowLongW(HWND hWnd, int index, LONG value);

// Shows the source canvas's pixels (premultiplied blue, green, red, alpha) as the window's content
// from now on; with pptDst null the window keeps its place. Only ULW_ALPHA with AC_SRC_ALPHA and
// constant alpha 255 is supported; the window must have WS_EX_LAYERED.
BOOL UpdateLayeredWindow(HWND hWnd, HDC hdcDst, POINT* pptDst, SIZE* psize, HDC hdcSrc, POINT* pptSrc,
                         COLORREF crKey, BLENDFUNCTION* pblend, uint32_t dwFlags);
// The window's shape; on success the window owns the region (the caller must not use it again).
// A null region removes the shape. 0 on failure.
int SetWindowRgn(HWND hWnd, HRGN hRgn, BOOL bRedraw);
BOOL GetWindowRect(HWND hWnd, RECT* rect);
// Moves (unless SWP_NOMOVE), sizes (unless SWP_NOSIZE), raises (insert-after HWND_TOP, unless
// SWP_NOZORDER) and activates (unless SWP_NOACTIVATE) the window.
BOOL SetWindowPos(HWND hWnd, HWND hWndInsertAfter, int X, int Y, int cx, int cy, UINT uFlags);
