/*
 * Switches the button's picture between its four looks as the pointer, the mouse button and the
 * enabled state change. Each handler shows a picture at once and records the look in FState, which
 * OnTimer reads to show that look again, so the two must change together. Frames come from
 * preprocess, run whenever a look's picture changes. FFrame is shared by the four looks, so a new
 * look carries on at the same frame number.
 */
#include "controls/ImgBtn.h"

#include "platform/rtl/Exceptions.h"

TImgBtn::TImgBtn(TComponent* AOwner)
    : TImage(AOwner),
      OverPict(new TPicture),
      DownPict(new TPicture),
      UpPict(new TPicture),
      DisPict(new TPicture),
      FTimer(new TTimer(this)) {
  for (TPicture* p : {OverPict, DownPict, UpPict, DisPict}) p->OnChange = [this](TObject* s) { OnChange(s); };
  TControl::OnMouseEnter = [this](TObject* s) { OnMouseEnter(s); };
  TControl::OnMouseLeave = [this](TObject* s) { OnMouseLeave(s); };
  FTimer->OnTimer = [this](TObject* s) { OnTimer(s); };
  FTimer->SetEnabled((ComponentState() & csDesigning) == 0);
}

TImgBtn::~TImgBtn() {
  // The timer is owned as a component and freed only by the base destructor, after the frames and
  // looks its handler uses, so it is stopped first.
  FTimer->SetEnabled(false);
  FDisFrames.clear();
  FDownFrames.clear();
  FOverFrames.clear();
  FUpFrames.clear();
  delete OverPict;
  delete DownPict;
  delete UpPict;
  delete DisPict;
}

// With FFrame at 2, a look of four frames gives its third one and a look without frames gives
// plain.
TPicture* TImgBtn::current(TPicture* plain, const TFrames& frames) const {
  // The index can run past a look's frames while a rebuild's box keeps the timer ticking.
  return FFrame < frames.size() ? frames[FFrame].get() : plain;
}

void TImgBtn::show(TPicture* p) { Picture()->Assign(p); }

void TImgBtn::SetEnabled(bool v) {
  if (v) {
    show(UpPict);
    FState = 3;
  } else {
    show(DisPict);
    FState = 0;
  }
  Invalidate();
  TImage::SetEnabled(v);
  FBtnEnabled = v;
}

void TImgBtn::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  if (Button == mbLeft && FBtnEnabled) {
    show(current(DownPict, FDownFrames));
    FPressed = true;
    FState = 1;
  }
  TImage::MouseDown(Button, Shift, X, Y);
}

// Releasing returns to the up look even with the pointer still over the button; the over look comes
// back with the next entry.
void TImgBtn::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
  if (Button == mbLeft && TControl::Enabled()) {
    show(current(UpPict, FUpFrames));
    FState = 3;
  }
  // Cleared outside the test, so a button disabled while held does not stay pressed, which would
  // block the hover looks.
  FPressed = false;
  TImage::MouseUp(Button, Shift, X, Y);
}

// While the button is held, leaving and re-entering change nothing.
void TImgBtn::OnMouseEnter(TObject*) {
  if (TControl::Enabled() && !FPressed) {
    show(current(OverPict, FOverFrames));
    FState = 2;
  }
}

void TImgBtn::OnMouseLeave(TObject*) {
  if (TControl::Enabled() && !FPressed) {
    show(current(UpPict, FUpFrames));
    FState = 3;
  }
}

void TImgBtn::SetOverPict(TPicture* p) {
  OverPict->Assign(p);
  preprocess(p, FOverFrames);
}

void TImgBtn::SetDownPict(TPicture* p) {
  DownPict->Assign(p);
  preprocess(p, FDownFrames);
}

void TImgBtn::SetUpPict(TPicture* p) {
  UpPict->Assign(p);
  preprocess(p, FUpFrames);
}

void TImgBtn::SetDisPict(TPicture* p) {
  DisPict->Assign(p);
  preprocess(p, FDisFrames);
}

void TImgBtn::OnChange(TObject* Sender) {
  if (Sender == OverPict)
    preprocess(OverPict, FOverFrames);
  else if (Sender == DownPict)
    preprocess(DownPict, FDownFrames);
  else if (Sender == UpPict)
    preprocess(UpPict, FUpFrames);
  else if (Sender == DisPict)
    preprocess(DisPict, FDisFrames);
  else
    throw Exception(u"Invalid picture!");
}

void TImgBtn::SetFramesCount(unsigned n) {
  FFrame = 0;
  if (n == 0) {
    // Zero is never stored, because OnTimer takes FFrame modulo FramesCount.
    FramesCount = 1;
    return;
  }
  FramesCount = n;
  FPrepared = false;
}

void TImgBtn::SetInterval(unsigned n) {
  Interval = n;
  FTimer->SetInterval(n);
}
