// The windows' shapes (the background's per-pixel alpha, the working window's region and colour
// key), the drag areas, and the moves that keep the two windows together.

#include "app/MainWnd.h"

#include "controls/ImgBtn.h"
#include "platform/forms/Panel.h"
#include "platform/forms/WinApi.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/PngImage.h"
#include "platform/graphics/Region.h"

bool dragHit = false;

namespace {

// Joins rect into region through a region of its own, deleted right after.
void combineRect(HRGN region, int left, int top, int right, int bottom, int mode) {
  const HRGN part = CreateRectRgn(left, top, right, bottom);
  CombineRgn(region, region, part, mode);
  DeleteObject(part);
}

// The colour sample c scaled by alpha a, rounded to the nearest value.
std::uint8_t premultiply(std::uint8_t c, std::uint8_t a) { return static_cast<std::uint8_t>((c * a + 127) / 255); }

}  // namespace

void TMainForm::makeLayered(TBitmap& layer, TPngImage& picture) {
  pack.Load(MAKEINTRESOURCEW(1));
  pack.GetImage(-1, &picture);
  const int width = picture.Width();
  const int height = picture.Height();
  SetWidth(width);
  SetHeight(height);

  layer.SetPixelFormat(pf32bit);
  layer.SetSize(width, height);
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* colour = picture.Scanline(y);
    // A picture without an alpha channel is taken as opaque.
    const std::uint8_t* alpha = picture.AlphaScanline(y);
    std::uint8_t* out = layer.ScanLine(y);
    for (int x = 0; x < width; ++x) {
      const std::uint8_t a = alpha ? alpha[x] : 255;
      out[4 * x + 0] = premultiply(colour[3 * x + 0], a);
      out[4 * x + 1] = premultiply(colour[3 * x + 1], a);
      out[4 * x + 2] = premultiply(colour[3 * x + 2], a);
      out[4 * x + 3] = a;
    }
  }

  SetWindowLongW(Handle(), GWL_EXSTYLE, GetWindowLongW(Handle(), GWL_EXSTYLE) | WS_EX_LAYERED);
  TCanvas formCanvas(Surface());
  SIZE size{width, height};
  POINT source{0, 0};
  BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  UpdateLayeredWindow(Handle(), &formCanvas, nullptr, &size, layer.Canvas(), &source, 0, &blend, ULW_ALPHA);
}

void TMainForm::makeRegion() {
  const HRGN region = CreateRectRgn(0, 0, 0, 0);
  combineRect(region, Panel1->Left(), Panel1->Top(), Panel1->Left() + Panel1->Width(),
              Panel1->Top() + Panel1->Height(), RGN_OR);
  for (int i = 0; i < ControlCount(); ++i) {
    TControl* control = Controls(i);
    if (!control->Visible() || control == background) continue;
    const int left = control->Left();
    const int top = control->Top();
    combineRect(region, left, top, left + control->Width(), top + control->Height(), RGN_OR);

    auto* button = dynamic_cast<TImgBtn*>(control);
    if (!button) continue;
    auto* png = dynamic_cast<TPngImage*>(button->Picture()->Graphic());
    if (!png || png->TransparencyMode() != ptmPartial) continue;
    for (int y = 0; y < png->Height(); ++y) {
      // Palette alpha reports partial transparency without alpha rows: nothing to cut.
      const std::uint8_t* alpha = png->AlphaScanline(y);
      if (!alpha) break;
      for (int x = 0; x < png->Width(); ++x)
        if (alpha[x] == 0) combineRect(region, left + x, top + y, left + x + 1, top + y + 1, RGN_XOR);
    }
  }
  // The window owns the region once it is set.
  if (!SetWindowRgn(Handle(), region, true)) DeleteObject(region);
}

void TMainForm::makeColorKey() {
  SetColor(clWhite);
  SetTransparentColorValue(clWhite);
  SetTransparentColor(true);
}

void TMainForm::makeHitMask() {
  hitMask->SetPixelFormat(pf8bit);
  hitMask->SetSize(Width(), Height());
  TCanvas* canvas = hitMask->Canvas();
  canvas->Brush()->SetColor(clBlack);
  canvas->FillRect(Rect(0, 0, Width(), Height()));
  canvas->Brush()->SetColor(clWhite);
  for (int i = 0; i < ControlCount(); ++i) {
    TControl* control = Controls(i);
    if (control->Visible() && control->Tag() != 0 && !dynamic_cast<TImgBtn*>(control))
      canvas->FillRect(control->BoundsRect());
  }
}

void TMainForm::Dispatch(TMessage& Message) {
  switch (Message.Msg) {
    case WM_MOVE:
      OnMove(Message);
      break;
    case WM_NCHITTEST:
      OnNcHitTest(Message);
      break;
    default:
      TForm::Dispatch(Message);
  }
}

void TMainForm::OnNcHitTest(TMessage& Message) {
  if (!Enabled()) return;
  if (this == MainForm) {
    dragHit = false;
    Message.Result = HTCAPTION;
    return;
  }
  const TWMNCHitTest hit = AsHitTest(Message);
  const int x = hit.XPos - Left();
  const int y = hit.YPos - Top();
  // A point off the mask (none reaches the window) is no drag area.
  const bool onMask = x >= 0 && y >= 0 && x < hitMask->Width() && y < hitMask->Height();
  dragHit = onMask && hitMask->Canvas()->Pixels(x, y) != clBlack;
  if (dragHit)
    Message.Result = HTCAPTION;
  else
    DefaultHandler(Message);
}

void TMainForm::OnMove(TMessage&) {
  if (!Enabled()) return;
  // A move that the background window made must not come back to it.
  if (this == MainFormFG && !dragHit) return;
  RECT rect;
  if (!GetWindowRect(Handle(), &rect)) return;
  TMainForm* partner = this == MainForm ? MainFormFG : MainForm;
  // Before the working window exists there is nothing to carry along (an unmade form is no window).
  if (!partner) return;
  SetWindowPos(partner, HWND_TOP, rect.left, rect.top, 0, 0, SWP_NOSIZE);
}
