/*
 * Carries window calls over to forms: each function finds the form behind the handle and returns 0
 * when there is none. Position and size go through the form's own bounds, while shape, layer and
 * stacking go to its peer. UpdateLayeredWindow works only while the form's extended style holds
 * WS_EX_LAYERED, which SetWindowLongW can set.
 */
#include "platform/forms/WinApi.h"

#include <algorithm>

LONG GetWindowLongW(HWND hWnd, int index) {
  TForm* form = TForm::FromHandle(hWnd);
  if (!form || index != GWL_EXSTYLE) return 0;
  return static_cast<LONG>(form->ExStyle());
}

// A result of 0 is ambiguous: it means failure, but also a previous style with no bits set. The
// value replaces the whole style, so a caller adding one bit must first combine it with what
// GetWindowLongW returns.
LONG SetWindowLongW(HWND hWnd, int index, LONG value) {
  TForm* form = TForm::FromHandle(hWnd);
  if (!form || index != GWL_EXSTYLE) return 0;
  const LONG previous = static_cast<LONG>(form->ExStyle());
  form->SetExStyle(value);
  return previous;
}

BOOL UpdateLayeredWindow(HWND hWnd, HDC, POINT* pptDst, SIZE* psize, HDC hdcSrc, POINT* pptSrc, COLORREF,
                         BLENDFUNCTION* pblend, uint32_t dwFlags) {
  TForm* form = TForm::FromHandle(hWnd);
  if (!form || !(form->ExStyle() & WS_EX_LAYERED) || !psize || !hdcSrc || !hdcSrc->Target()) return 0;
  // Per-pixel alpha of premultiplied pixels is what the window system can show; a colour key or a
  // constant alpha would need blending of our own.
  if (dwFlags != ULW_ALPHA || !pblend || pblend->BlendOp != AC_SRC_OVER || pblend->AlphaFormat != AC_SRC_ALPHA ||
      pblend->SourceConstantAlpha != 255)
    return 0;
  const TSurface& source = *hdcSrc->Target();
  const int sx = pptSrc ? pptSrc->x : 0;
  const int sy = pptSrc ? pptSrc->y : 0;
  const int width = psize->cx;
  const int height = psize->cy;
  // Subtracting the size avoids the overflow that sx + width could have. With a source 100 wide
  // and a width of 60, sx may be 40 but not 41.
  if (width <= 0 || height <= 0 || sx < 0 || sy < 0 || sx > source.Width() - width || sy > source.Height() - height)
    return 0;

  TPixelBuffer layer(width, height, 0);
  for (int y = 0; y < height; ++y) source.ReadPixels(sx, sy + y, width, layer.Row(y));
  const int left = pptDst ? pptDst->x : form->Left();
  const int top = pptDst ? pptDst->y : form->Top();
  // The form takes the layer's size first, since the peer expects a layer of exactly the window's
  // size.
  form->SetBounds(left, top, width, height);
  form->Peer()->SetLayer(layer);
  return 1;
}

int SetWindowRgn(HWND hWnd, HRGN hRgn, BOOL) {
  TForm* form = TForm::FromHandle(hWnd);
  if (!form) return 0;
  if (!hRgn) {
    form->Peer()->SetShape(false, {});
    return 1;
  }
  TRect box;
  // Failing here leaves the region undeleted, so it still belongs to the caller.
  if (GetRgnBox(hRgn, &box) == RGN_ERROR) return 0;
  // The rectangles must be taken out before the region is deleted.
  form->Peer()->SetShape(true, RegionRectangles(hRgn));
  // The window owns the region from now on; it keeps only the rectangles.
  DeleteObject(hRgn);
  return 1;
}

BOOL GetWindowRect(HWND hWnd, RECT* rect) {
  TForm* form = TForm::FromHandle(hWnd);
  if (!form || !rect) return 0;
  *rect = {form->Left(), form->Top(), form->Left() + form->Width(), form->Top() + form->Height()};
  return 1;
}

BOOL SetWindowPos(HWND hWnd, HWND, int X, int Y, int cx, int cy, UINT uFlags) {
  TForm* form = TForm::FromHandle(hWnd);
  if (!form) return 0;
  const int left = (uFlags & SWP_NOMOVE) ? form->Left() : X;
  const int top = (uFlags & SWP_NOMOVE) ? form->Top() : Y;
  const int width = (uFlags & SWP_NOSIZE) ? form->Width() : std::max(cx, 0);
  const int height = (uFlags & SWP_NOSIZE) ? form->Height() : std::max(cy, 0);
  form->SetBounds(left, top, width, height);
  if (!(uFlags & SWP_NOZORDER) || !(uFlags & SWP_NOACTIVATE)) form->Peer()->RaiseAndActivate();
  return 1;
}
