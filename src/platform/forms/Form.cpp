/*
 * Links a form to its window peer in both directions. Setters record state in the form and pass it
 * on only if a peer exists; Handle creates the peer on demand and replays what was recorded. Input
 * and moves reported by the peer enter through the Peer methods, where hit tests and moves pass
 * through Dispatch before the form acts on them or after it has stored the new place.
 */
#include "platform/forms/Form.h"

#include <mutex>
#include <unordered_set>

#include "platform/forms/Application.h"
#include "platform/forms/LayoutLoader.h"

namespace {

// Handles are the forms themselves; the window functions accept only live ones.
std::mutex formsLock;
std::unordered_set<const TForm*>& liveForms() {
  // Allocated once and not deleted, so forms destroyed during program exit can still remove
  // themselves.
  static auto* forms = new std::unordered_set<const TForm*>;
  return *forms;
}

LPARAM positionLParam(int x, int y) { return MakeHitTestLParam(x, y); }

}  // namespace

TForm::TForm(TComponent* AOwner) : TWinControl(AOwner), mouse_(this) {
  std::lock_guard lock(formsLock);
  liveForms().insert(this);
}

TForm::~TForm() {
  {
    std::lock_guard lock(formsLock);
    liveForms().erase(this);
  }
  // The window goes before the controls whose pixels it shows.
  peer_.reset();
}

TForm* TForm::FromHandle(HWND h) {
  // The pointer is only compared with the live set, not dereferenced, so a stale or made-up handle
  // gives null.
  auto* form = static_cast<TForm*>(h);
  std::lock_guard lock(formsLock);
  return liveForms().count(form) ? form : nullptr;
}

void TForm::Dispatch(TMessage& Message) { DefaultHandler(Message); }

void TForm::DefaultHandler(TMessage& Message) {
  if (Message.Msg == WM_NCHITTEST) Message.Result = HTCLIENT;
}

void TForm::SetBorderStyle(TFormBorderStyle s) {
  borderStyle_ = s;
  if (peer_) peer_->SetDecorated(s != bsNone);
}

void TForm::SetCaption(const String& c) {
  caption_ = c;
  if (peer_) peer_->SetCaption(c);
}

void TForm::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
  const bool moved = ALeft != Left() || ATop != Top();
  const bool sized = AWidth != Width() || AHeight != Height();
  if (!moved && !sized) return;
  if (sized)
    TWinControl::SetBounds(ALeft, ATop, AWidth, AHeight);
  else
    MoveWithoutRepaint(ALeft, ATop);
  if (!peer_) return;
  peer_->SetBounds(BoundsRect());
  // As on the platform, a move of a window is reported to it at once, not only when the window
  // system has carried it out (PeerMoved then finds the form already there).
  if (moved) {
    TMessage m{WM_MOVE, 0, positionLParam(Left(), Top()), 0};
    Dispatch(m);
  }
}

void TForm::SetVisible(bool v) {
  formVisible_ = v;
  // A layout only records the state: the application shows the form once it is made.
  if (ComponentState() & csLoading) return;
  if (v) {
    // The peer must exist before placing, which asks it for the work area, and placing comes
    // before Show so that the window first appears where it belongs.
    Handle();
    placeOnFirstShow();
    peer_->Show();
  } else if (peer_) {
    peer_->Hide();
  }
}

void TForm::Show() { SetVisible(true); }

void TForm::Close() {
  SetVisible(false);
  if (Application && Application->MainForm() == this) Application->Terminate();
}

void TForm::SetTransparentColor(bool v) {
  transparentColor_ = v;
  if (peer_) peer_->SetColorKey(v, ColorToRGB(transparentColorValue_));
}

void TForm::SetTransparentColorValue(TColor c) {
  transparentColorValue_ = c;
  if (peer_ && transparentColor_) peer_->SetColorKey(true, ColorToRGB(c));
}

void TForm::DoCreate() {
  if (!OnCreate) return;
  try {
    OnCreate(this);
  } catch (...) {
    Application->HandleException(this);
  }
}

HWND TForm::Handle() {
  if (!peer_) {
    // Setters called before this point reached no peer, so the recorded state is applied here.
    peer_ = WindowSystem().CreatePeer(this);
    peer_->SetDecorated(borderStyle_ != bsNone);
    peer_->SetCaption(caption_);
    peer_->SetBounds(BoundsRect());
    if (transparentColor_) peer_->SetColorKey(true, ColorToRGB(transparentColorValue_));
    TForm* main = Application ? Application->MainForm() : nullptr;
    if (Application && Application->MainFormOnTaskBar() && main && main != this) peer_->SetOwner(main->Peer());
  }
  return this;
}

void TForm::placeOnFirstShow() {
  if (shownOnce_) return;
  // Set for every position, so a later hide and show keeps the window where it was moved to.
  shownOnce_ = true;
  if (position_ != poScreenCenter && position_ != poDesktopCenter && position_ != poMainFormCenter &&
      position_ != poOwnerFormCenter)
    return;
  // All four centred positions use the work area: a 400 x 300 form in a 1280 x 1024 area at (0, 0)
  // goes to (440, 362).
  const TRect area = peer_->WorkArea(BoundsRect());
  SetBounds(area.Left + (area.Width() - Width()) / 2, area.Top + (area.Height() - Height()) / 2, Width(), Height());
}

void TForm::PeerMoved(int screenX, int screenY) {
  // Drops the echo of a move made by SetBounds, which has already sent WM_MOVE. A real move is
  // stored without calling the peer back.
  if (screenX == Left() && screenY == Top()) return;
  MoveWithoutRepaint(screenX, screenY);
  TMessage m{WM_MOVE, 0, positionLParam(screenX, screenY), 0};
  Dispatch(m);
}

void TForm::PeerPointerMove(int x, int y) {
  if (Enabled()) mouse_.Move(x, y);
}

void TForm::PeerPointerPress(TMouseButton button, int x, int y, int screenX, int screenY) {
  // A disabled window takes no input at all.
  if (!Enabled()) return;
  TMessage m{WM_NCHITTEST, 0, MakeHitTestLParam(screenX, screenY), 0};
  Dispatch(m);
  // A press on the caption area belongs to the window: the left button starts a move, the others
  // are dropped, and the controls see none of them.
  if (m.Result == HTCAPTION) {
    if (button == mbLeft && peer_) peer_->BeginMove(screenX, screenY, 1);
    return;
  }
  if (m.Result != HTCLIENT) return;
  mouse_.Press(button, x, y);
}

// Not tied to Enabled, so a button pressed before the form was disabled still gets its release.
void TForm::PeerPointerRelease(TMouseButton button, int x, int y) { mouse_.Release(button, x, y); }

void TForm::PeerPointerLeave() { mouse_.Leave(); }

void TForm::InitInheritedComponent(const TFormClass& cls) { ReadFormLayout(this, cls); }
