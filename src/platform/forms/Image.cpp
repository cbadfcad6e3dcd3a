/*
 * Draws a picture in a control, following the picture's changes through its OnChange handler;
 * every drawing works out the target rectangle afresh.
 */
#include "platform/forms/Image.h"

#include <algorithm>

TImage::TImage(TComponent* AOwner) : TGraphicControl(AOwner), picture_(std::make_unique<TPicture>()) {
  picture_->OnChange = [this](TObject*) { pictureChanged(); };
  SetBounds(0, 0, 105, 105);
}

// The handler captures this, so it is cut before the members are destroyed.
TImage::~TImage() { picture_->OnChange = nullptr; }

void TImage::SetAutoSize(bool v) {
  if (v == autoSize_) return;
  autoSize_ = v;
  if (autoSize_) adjustSize();
}

void TImage::SetStretch(bool v) {
  if (v == stretch_) return;
  stretch_ = v;
  Invalidate();
}

void TImage::SetCenter(bool v) {
  if (v == center_) return;
  center_ = v;
  Invalidate();
}

void TImage::SetProportional(bool v) {
  if (v == proportional_) return;
  proportional_ = v;
  Invalidate();
}

void TImage::pictureChanged() {
  if (autoSize_) adjustSize();
  Invalidate();
}

// An empty picture leaves the size alone.
void TImage::adjustSize() {
  if (picture_->Width() > 0 && picture_->Height() > 0)
    SetBounds(Left(), Top(), picture_->Width(), picture_->Height());
}

TRect TImage::destRect() const {
  int w = picture_->Width(), h = picture_->Height();
  const int cw = Width(), ch = Height();
  if (stretch_) {
    if (proportional_ && w > 0 && h > 0) {
      // The largest size of the picture's aspect that fits.
      if (static_cast<long long>(cw) * h <= static_cast<long long>(ch) * w) {
        h = static_cast<int>(static_cast<long long>(h) * cw / w);
        w = cw;
      } else {
        w = static_cast<int>(static_cast<long long>(w) * ch / h);
        h = ch;
      }
    } else {
      w = cw;
      h = ch;
    }
  }
  TRect r = Rect(0, 0, w, h);
  // A picture larger than the control gets a negative offset, which crops it evenly: 300 in 105
  // starts at -97.
  if (center_) r = r.Offset((cw - w) / 2, (ch - h) / 2);
  return r;
}

void TImage::Paint() {
  const TGraphic* g = picture_->Graphic();
  if (!g || g->Empty()) return;
  Canvas()->StretchDraw(destRect(), g);
}
