#pragma once
// What a top-level form needs of the windowing system. The forms layer knows nothing of X11: a
// backend (platform/x11, or the headless one for tests) installs a TWindowSystem, which makes one
// TWindowPeer per top-level form. The peer tells its form what happens to the window through the
// form's public entry points (TForm::PeerMoved, PeerMouse..., PeerCloseRequest, Dispatch).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/Color.h"
#include "platform/graphics/Rect.h"
#include "platform/graphics/Surface.h"
#include "platform/rtl/String.h"

class TForm;

class TWindowPeer {
public:
  virtual ~TWindowPeer() = default;

  // Decorations: false asks the window manager for none (bsNone).
  virtual void SetDecorated(bool decorated) = 0;
  virtual void SetCaption(const String& caption) = 0;
  // Position (screen coordinates) and size of the window; a move is reported back through
  // TForm::PeerMoved once the window system has made it.
  virtual void SetBounds(const TRect& screenRect) = 0;
  // The window's rectangle on the screen as the window system has it now; false when unknown.
  virtual bool ScreenRect(TRect& out) const = 0;
  // The work area of the monitor that holds `r` (or the primary one).
  virtual TRect WorkArea(const TRect& r) const = 0;

  virtual void Show() = 0;
  virtual void Hide() = 0;
  virtual void Minimize() = 0;
  virtual bool Minimized() const = 0;
  // To the top of the stacking order (owned windows stay above their owner), and the input focus.
  virtual void RaiseAndActivate() = 0;

  // An owned window stays above its owner, has no taskbar entry of its own and is hidden while its
  // owner is minimised. Null: a window of its own.
  virtual void SetOwner(TWindowPeer* owner) = 0;

  // The shape in window coordinates: rectangles whose union is the visible and clickable part.
  // An empty list with `set` false removes the shape (the whole window).
  virtual void SetShape(bool set, const std::vector<TRect>& rects) = 0;
  // Colour key: pixels of that exact colour are not shown and let the mouse through.
  virtual void SetColorKey(bool enabled, TColor key) = 0;
  // Layered content: premultiplied 32-bit pixels (blue, green, red, alpha) of the window's size,
  // shown as they are from now on; the form's own painting is no longer shown.
  virtual void SetLayer(const TPixelBuffer& premultiplied) = 0;

  // Starts moving the window with the pointer (button held at screen point x, y) until release.
  virtual void BeginMove(int screenX, int screenY, int button) = 0;

  // The window-system handle (an X window id), 0 before it exists.
  virtual uint64_t NativeHandle() const = 0;
};

class TWindowSystem {
public:
  virtual ~TWindowSystem() = default;
  // Connects to the display; false with a one-line reason when there is none.
  virtual bool Open(std::string& error) = 0;
  virtual std::unique_ptr<TWindowPeer> CreatePeer(TForm* form) = 0;
  // Serves window events, the main-thread queue and the timers, and sends the forms' changed pixels
  // to the screen, until keepRunning() is false. Main thread only.
  virtual void Run(bool (*keepRunning)()) = 0;
  // One pass of the same without waiting (what ProcessMessages does).
  virtual void ProcessPending() = 0;
  // Wakes a Run that is waiting, so it looks at keepRunning again.
  virtual void Wake() = 0;
};

// The installed window system; the headless one until a backend installs another.
TWindowSystem& WindowSystem();
// Installs `system` for the whole process (null restores the headless one). Call before
// Application->Initialize.
void SetWindowSystem(TWindowSystem* system);
