#pragma once
// A top-level window and the controls on it. The form composes its controls into its own pixel
// buffer at once (as every control does); the window system's peer shows that buffer, sending only
// what changed. Pointer events from the peer go through the hit test (WM_NCHITTEST) to the controls
// or start a move of the window; moves come back as WM_MOVE. Both reach Dispatch, which a form
// class may override.

#include <cstdint>
#include <memory>

#include "platform/forms/Messages.h"
#include "platform/forms/MouseInput.h"
#include "platform/forms/Published.h"
#include "platform/forms/WinControl.h"
#include "platform/forms/WindowPeer.h"
#include "platform/graphics/Font.h"
#include "platform/os/MessageBox.h"
#include "platform/rtl/String.h"

enum TFormBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };
enum TPosition {
  poDesigned,
  poDefault,
  poDefaultPosOnly,
  poDefaultSizeOnly,
  poScreenCenter,
  poDesktopCenter,
  poMainFormCenter,
  poOwnerFormCenter,
};

class TForm : public TWinControl {
public:
  explicit TForm(TComponent* AOwner);
  ~TForm() override;

  // Messages of the window: the form class's own handling, then DefaultHandler for the rest.
  virtual void Dispatch(TMessage& Message);
  // WM_NCHITTEST answers HTCLIENT; everything else is left as it is.
  virtual void DefaultHandler(TMessage& Message);

  TFormBorderStyle BorderStyle() const { return borderStyle_; }
  void SetBorderStyle(TFormBorderStyle s);
  const String& Caption() const { return caption_; }
  void SetCaption(const String& c);
  // The form has no frame of its own: its client area is the whole form.
  int ClientWidth() const { return Width(); }
  int ClientHeight() const { return Height(); }
  void SetClientWidth(int w) { SetWidth(w); }
  void SetClientHeight(int h) { SetHeight(h); }
  TPosition Position() const { return position_; }
  void SetPosition(TPosition p) { position_ = p; }

  // Left and Top are the window's place on the screen.
  void SetBounds(int ALeft, int ATop, int AWidth, int AHeight) override;

  // Whether the window is shown (the controls' own Visible is not this).
  bool Visible() const { return formVisible_; }
  void SetVisible(bool v);
  void Show();
  void Hide() { SetVisible(false); }
  // Hides the form; closing the application's main form ends the application's loop.
  void Close();

  bool TransparentColor() const { return transparentColor_; }
  void SetTransparentColor(bool v);
  TColor TransparentColorValue() const { return transparentColorValue_; }
  void SetTransparentColorValue(TColor c);
  // Kept for layouts: the form always composes off-screen.
  bool DoubleBuffered() const { return doubleBuffered_; }
  void SetDoubleBuffered(bool v) { doubleBuffered_ = v; }
  bool Scaled() const { return scaled_; }
  void SetScaled(bool v) { scaled_ = v; }
  bool OldCreateOrder() const { return oldCreateOrder_; }
  void SetOldCreateOrder(bool v) { oldCreateOrder_ = v; }
  // The form's default font, for layouts; controls keep fonts of their own.
  TFont* Font() { return &font_; }

  TNotifyEvent OnCreate;
  // Runs OnCreate; an exception goes to the application's exception dialog.
  void DoCreate();

  // The window, made on first use (before it is shown, so that it can be shaped first). HWND is the
  // form itself for the window functions (WinApi.h).
  HWND Handle();
  bool HandleAllocated() const { return peer_ != nullptr; }
  TWindowPeer* Peer() { Handle(); return peer_.get(); }
  // The form a handle names, or null when no live form has it.
  static TForm* FromHandle(HWND h);

  // The window's extended style bits (WS_EX_LAYERED), as GetWindowLongW reads them.
  long ExStyle() const { return exStyle_; }
  void SetExStyle(long s) { exStyle_ = s; }

  // Entry points of the window system's peer. Coordinates of pointer events are window (client)
  // coordinates; screen coordinates come along for the hit test.
  void PeerMoved(int screenX, int screenY);
  void PeerPointerMove(int x, int y);
  void PeerPointerPress(TMouseButton button, int x, int y, int screenX, int screenY);
  void PeerPointerRelease(TMouseButton button, int x, int y);
  void PeerPointerLeave();
  void PeerCloseRequest() { Close(); }
  void PeerShownChanged(bool shown) { formVisible_ = shown; }

  TMouseInput& Mouse() { return mouse_; }

protected:
  // Reads the layout resource named after the class into this form: its properties, its components
  // and their handlers; the first statement of a form class's constructor.
  void InitInheritedComponent(const TFormClass& cls);

private:
  void placeOnFirstShow();

  std::unique_ptr<TWindowPeer> peer_;
  TMouseInput mouse_;
  TFormBorderStyle borderStyle_ = bsSizeable;
  String caption_;
  TPosition position_ = poDesigned;
  bool formVisible_ = false;
  bool shownOnce_ = false;
  bool transparentColor_ = false;
  TColor transparentColorValue_ = 0;
  bool doubleBuffered_ = false;
  bool scaled_ = true;
  bool oldCreateOrder_ = false;
  TFont font_;
  long exStyle_ = 0;
};
