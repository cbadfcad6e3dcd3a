/*
 * Keeps one form's top-level X window: creates it with its properties, turns the form's wishes
 * into requests, and turns X events back into calls on the form. Painted and exposed areas gather
 * in pending_, and areas whose see-through pixels need another look in maskDirty_; Flush updates
 * the shape first, then sends the pixels at a limited rate. What the form asked for (wantShown_,
 * expect_) is kept apart from what the window manager reports (mapped_, minimized_), and request
 * serials tell old reports from new ones. Owned peers are hidden, restored and raised along with
 * their owner.
 */
#include "platform/x11/X11Peer.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <string>

#include "platform/forms/Form.h"
#include "platform/os/Process.h"
#include "platform/rtl/String.h"
#include "platform/x11/X11Display.h"
#include "platform/x11/X11ImageSender.h"
#include "platform/x11/X11WindowSystem.h"

namespace {

// Codes fixed by the window manager hints standard (EWMH); they travel as they are in the client
// messages below.
constexpr long netWmStateRemove = 0;
constexpr long netWmStateAdd = 1;
constexpr long moveResizeMove = 8;
constexpr long sourceApplication = 1;

// X sizes are at least 1; a form of no size still has a window.
unsigned windowSize(int v) { return static_cast<unsigned>(std::clamp(v, 1, 32767)); }

// Returns false and leaves out untouched for other buttons; HandleEvent then drops the event, so
// wheel steps do not reach the form as clicks.
bool toButton(unsigned button, TMouseButton& out) {
  switch (button) {
    case Button1: out = mbLeft; return true;
    case Button2: out = mbMiddle; return true;
    case Button3: out = mbRight; return true;
    default: return false;  // 4 and 5 are the wheel
  }
}

std::string fileName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Latin-1 for the old text property: what cannot be said in it becomes '?'.
std::string latin1(const String& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    out.push_back(c < 0x100 ? static_cast<char>(c) : '?');
    // A character beyond the 16-bit range is one '?', not two.
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) ++i;
  }
  return out;
}

// Motion events of the same window that are queued right behind this one: only the last counts.
void coalesceMotion(Display* d, XEvent& event) {
  // QueuedAfterReading takes in what has already arrived but does not wait for more. The loop
  // stops at the first event of another kind, so a button release keeps its place behind the
  // motion that came before it.
  while (XEventsQueued(d, QueuedAfterReading) > 0) {
    XEvent next;
    XPeekEvent(d, &next);
    if (next.type != MotionNotify || next.xmotion.window != event.xmotion.window) break;
    XNextEvent(d, &event);
  }
}

std::vector<XRectangle> xRectangles(const std::vector<TRect>& rects) {
  std::vector<XRectangle> out;
  out.reserve(rects.size());
  for (const TRect& r : rects)
    out.push_back({static_cast<short>(r.Left), static_cast<short>(r.Top), static_cast<unsigned short>(r.Width()),
                   static_cast<unsigned short>(r.Height())});
  return out;
}

}  // namespace

TX11Peer::TX11Peer(TX11WindowSystem& system, TForm* form) : system_(&system), form_(form) {
  TX11Display& x = *system.display_;
  Display* d = x.Handle();
  bounds_ = form->BoundsRect();
  screen_ = bounds_;
  parent_ = x.Root();

  XSetWindowAttributes a{};
  // A window whose depth or visual differs from the root's needs its own colormap and border
  // pixel; with the inherited ones the server refuses to create it with BadMatch.
  a.colormap = x.WindowColormap();
  a.border_pixel = 0;
  // With no background the server does not paint exposed parts before our pixels arrive, and the
  // gravity lets it keep the old contents at the top left on a resize instead of dropping them.
  a.background_pixmap = None;
  a.bit_gravity = NorthWestGravity;
  a.event_mask = ExposureMask | StructureNotifyMask | PropertyChangeMask | ButtonPressMask | ButtonReleaseMask |
                 PointerMotionMask | EnterWindowMask | LeaveWindowMask;
  window_ = XCreateWindow(d, x.Root(), bounds_.Left, bounds_.Top, windowSize(bounds_.Width()),
                          windowSize(bounds_.Height()), 0, x.WindowDepth(), InputOutput, x.WindowVisual(),
                          CWColormap | CWBorderPixel | CWBackPixmap | CWBitGravity | CWEventMask, &a);

  const TX11Atoms& atoms = x.Atoms();
  // Announcing this protocol makes the close button arrive as a ClientMessage; without it a window
  // manager would end the whole connection.
  Atom protocols[] = {atoms.WM_DELETE_WINDOW};
  XSetWMProtocols(d, window_, protocols, 1);

  const std::string exe = fileName(StringToUtf8(ApplicationExeName()));
  std::string name = exe.empty() ? "x11-window" : exe;
  std::string cls = system.WindowClass().empty() ? name : system.WindowClass();
  // XClassHint wants writable character pointers, hence the two local strings, which must live
  // until XSetClassHint returns.
  XClassHint hint{name.data(), cls.data()};
  XSetClassHint(d, window_, &hint);

  XWMHints wmHints{};
  wmHints.flags = InputHint | StateHint;
  wmHints.input = True;
  wmHints.initial_state = NormalState;
  XSetWMHints(d, window_, &wmHints);

  // Xlib takes property items of format 32 as an array of long, even where long has 64 bits; an
  // int here would be read past its end.
  const long pid = static_cast<long>(getpid());
  XChangeProperty(d, window_, atoms.NET_WM_PID, XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&pid), 1);
  // The zeroed extra byte keeps the name terminated even when gethostname cuts it off without a
  // terminator.
  char host[HOST_NAME_MAX + 1] = {};
  if (gethostname(host, sizeof host - 1) == 0)
    XChangeProperty(d, window_, atoms.WM_CLIENT_MACHINE, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(host), static_cast<int>(std::char_traits<char>::length(host)));
  setNormalHints();

  sender_ = std::make_unique<TX11ImageSender>(x, window_, system.SharedMemoryAllowed());
  mask_.Reset(form->Width(), form->Height());
  system.registerPeer(this);
}

TX11Peer::~TX11Peer() {
  // Links are undone before the live check because Orphan leaves them in place: an orphaned peer
  // may still stand in its owner's list, and its owned peers still point to it.
  for (TX11Peer* o : owned_) o->owner_ = nullptr;
  owned_.clear();
  if (owner_) {
    auto& list = owner_->owned_;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    owner_ = nullptr;
  }
  if (!live()) return;
  system_->watchFrame(this, frame_, 0);
  system_->unregisterPeer(this);
  Display* d = display();
  if (moving_) XUngrabPointer(d, CurrentTime);
  sender_.reset();
  XDestroyWindow(d, window_);
  XFlush(d);
}

// Destroys the window while the peer object lives on. Clearing system_ and window_ at the end is
// what later calls go by. Unlike the destructor, it does not unregister the peer and keeps the
// owner links.
void TX11Peer::Orphan() {
  if (!live()) return;
  Display* d = display();
  if (moving_) XUngrabPointer(d, CurrentTime);
  moving_ = false;
  system_->watchFrame(this, frame_, 0);
  frame_ = 0;
  // The sender makes requests through the display object when it is destroyed, so it goes while
  // the connection is still in use.
  sender_.reset();
  XDestroyWindow(d, window_);
  XFlush(d);
  system_ = nullptr;
  window_ = 0;
}

Display* TX11Peer::display() const { return system_->display_->Handle(); }

TPixelBuffer& TX11Peer::surface() { return *form_->Surface(); }

void TX11Peer::setNormalHints() {
  XSizeHints hints{};
  // The place is the form's own: a window manager is to keep it, and the window itself (not its
  // frame) stands there. The size is the form's; nothing resizes it from outside.
  hints.flags = USPosition | PPosition | USSize | PSize | PMinSize | PMaxSize | PWinGravity;
  hints.x = bounds_.Left;
  hints.y = bounds_.Top;
  // Equal minimum and maximum fix the size, so the hints must be written again whenever bounds_
  // changes; with old ones a window manager could hold the window to its former size.
  hints.width = hints.min_width = hints.max_width = static_cast<int>(windowSize(bounds_.Width()));
  hints.height = hints.min_height = hints.max_height = static_cast<int>(windowSize(bounds_.Height()));
  hints.win_gravity = StaticGravity;
  XSetWMNormalHints(display(), window_, &hints);
}

void TX11Peer::SetDecorated(bool decorated) {
  if (!live()) return;
  const TX11Atoms& atoms = system_->display_->Atoms();
  // flags: decorations given; decorations: none, or all.
  const long hints[5] = {2, 0, decorated ? 1 : 0, 0, 0};
  XChangeProperty(display(), window_, atoms.MOTIF_WM_HINTS, atoms.MOTIF_WM_HINTS, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(hints), 5);
}

void TX11Peer::SetCaption(const String& caption) {
  if (!live()) return;
  const TX11Atoms& atoms = system_->display_->Atoms();
  const std::string old = latin1(caption);
  const std::string utf8 = StringToUtf8(caption);
  XChangeProperty(display(), window_, XA_WM_NAME, XA_STRING, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(old.data()), static_cast<int>(old.size()));
  XChangeProperty(display(), window_, atoms.NET_WM_NAME, atoms.UTF8_STRING, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(utf8.data()), static_cast<int>(utf8.size()));
}

void TX11Peer::SetBounds(const TRect& screenRect) {
  if (!live()) return;
  const bool sized = screenRect.Width() != bounds_.Width() || screenRect.Height() != bounds_.Height();
  bounds_ = screenRect;
  // Taken over at once, so ScreenRect answers with the new place before the server's
  // ConfigureNotify arrives, which may still correct it.
  screen_ = screenRect;
  XMoveResizeWindow(display(), window_, bounds_.Left, bounds_.Top, windowSize(bounds_.Width()),
                    windowSize(bounds_.Height()));
  setNormalHints();
  // The shape is relative to the window, so a mere move leaves it valid.
  if (sized) shapeDirty_ = true;
}

bool TX11Peer::ScreenRect(TRect& out) const {
  out = screen_;
  return true;
}

TRect TX11Peer::WorkArea(const TRect& r) const {
  if (!live()) return r;
  return system_->display_->WorkArea();
}

void TX11Peer::map() {
  const TX11Display& x = *system_->display_;
  // A window manager drops the state of a withdrawn window; an owned window's is ours to give.
  if (owner_ && !mapped_) {
    const Atom states[] = {x.Atoms().NET_WM_STATE_SKIP_TASKBAR, x.Atoms().NET_WM_STATE_SKIP_PAGER};
    XChangeProperty(display(), window_, x.Atoms().NET_WM_STATE, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(states), 2);
  }
  XMapWindow(display(), window_);
}

// Besides unmapping, XWithdrawWindow sends the root a synthetic UnmapNotify. An iconified window
// is already unmapped, and the window manager would otherwise not learn that it is to be
// withdrawn.
void TX11Peer::withdraw() { XWithdrawWindow(display(), window_, system_->display_->ScreenNumber()); }

void TX11Peer::Show() {
  if (!live()) return;
  wantShown_ = true;
  // The wish is only noted here; ownerMinimizedChanged maps the window once the owner is back.
  if (owner_ && owner_->Minimized()) {
    hiddenByOwner_ = true;
    return;
  }
  hiddenByOwner_ = false;
  // The shape before the window appears; whether a compositor runs is looked at again here.
  takeChanges();
  updateShape(true);
  if (minimized_) {
    // Events with a serial below this one were produced before the server saw the restore and no
    // longer count for the state.
    stateSerial_ = NextRequest(display());
    expect_ = TExpect::Normal;
    setMinimized(false);
  }
  map();
  XFlush(display());
}

void TX11Peer::Hide() {
  if (!live()) return;
  // Cleared before the withdrawal, so that the UnmapNotify it causes is not read as minimising.
  wantShown_ = false;
  hiddenByOwner_ = false;
  if (moving_) endMove();
  withdraw();
  XFlush(display());
}

void TX11Peer::Minimize() {
  if (!live()) return;
  TX11Display& x = *system_->display_;
  stateSerial_ = NextRequest(display());
  if (x.HasWindowManager()) {
    // Only a window manager writes the state that confirms this. Without one, expect_ would wait
    // for news that nobody sends.
    expect_ = TExpect::Iconic;
    XIconifyWindow(display(), window_, x.ScreenNumber());
  } else {
    // Nobody to keep an icon: the window goes until it is shown again.
    withdraw();
  }
  setMinimized(true);
  XFlush(display());
}

// Follows the chain of owners upwards: a window counts as minimised when it or some owner above it
// is.
bool TX11Peer::Minimized() const { return minimized_ || (owner_ && owner_->Minimized()); }

void TX11Peer::setMinimized(bool minimized) {
  // Window managers may report the same state several times, through more than one property; the
  // owned windows are told only of a real change.
  if (minimized_ == minimized) return;
  minimized_ = minimized;
  for (TX11Peer* o : owned_) o->ownerMinimizedChanged(minimized);
  if (!minimized) raiseOwned();
}

void TX11Peer::ownerMinimizedChanged(bool hidden) {
  if (!live()) return;
  if (hidden) {
    // Marks only windows that were meant to be shown, so a window the form had hidden itself does
    // not appear when the owner returns.
    if (wantShown_ && !hiddenByOwner_) {
      hiddenByOwner_ = true;
      if (moving_) endMove();
      withdraw();
    }
  } else if (hiddenByOwner_) {
    hiddenByOwner_ = false;
    if (wantShown_) {
      takeChanges();
      // A compositor may have started or stopped while the window was away, so the shape is
      // checked before it is mapped again.
      updateShape(true);
      map();
    }
  }
  // A peer that is itself minimised keeps its owned windows hidden. If A owns B, B owns C and B is
  // minimised, restoring A passes false to B, but B passes true to C.
  for (TX11Peer* o : owned_) o->ownerMinimizedChanged(hidden || minimized_);
}

TX11Peer::TExpect TX11Peer::readState() const {
  const TX11Display& x = *system_->display_;
  const TX11Atoms& atoms = x.Atoms();
  const std::vector<long> net = x.Cardinals(window_, atoms.NET_WM_STATE, XA_ATOM);
  if (std::find(net.begin(), net.end(), static_cast<long>(atoms.NET_WM_STATE_HIDDEN)) != net.end())
    return TExpect::Iconic;
  const std::vector<long> wm = x.Cardinals(window_, atoms.WM_STATE, atoms.WM_STATE);
  // No WM_STATE means the window is withdrawn or not managed. That says nothing about minimising,
  // and stateSeen ignores Unknown.
  if (wm.empty()) return TExpect::Unknown;
  if (wm[0] == IconicState) return TExpect::Iconic;
  if (wm[0] == NormalState) return TExpect::Normal;
  return TExpect::Unknown;
}

void TX11Peer::stateSeen(TExpect state) {
  if (state == TExpect::Unknown) return;
  // Until the window manager has carried out what we asked, older news of the other state is stale.
  if (expect_ != TExpect::Unknown && state != expect_) return;
  // The wait ends with the first matching report. After Minimize a report of Normal is dropped
  // until Iconic has been seen; the next Normal then counts as a restore by the user.
  expect_ = TExpect::Unknown;
  setMinimized(state == TExpect::Iconic);
}

// An event carries the serial of the last request the server had handled. With stateSerial_ at
// 500, an event of serial 499 tells of the time before our request, one of 500 of the time after.
bool TX11Peer::stale(const XEvent& event) const { return event.xany.serial < stateSerial_; }

void TX11Peer::raiseOwned() {
  for (TX11Peer* o : owned_) {
    if (!o->live() || !o->wantShown_ || o->hiddenByOwner_) continue;
    // Each window is raised before the ones it owns, so these end up above it.
    XRaiseWindow(display(), o->window_);
    o->raiseOwned();
  }
}

void TX11Peer::RaiseAndActivate() {
  if (!live()) return;
  TX11Display& x = *system_->display_;
  Display* d = display();
  XRaiseWindow(d, window_);
  if (x.HasWindowManager()) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = window_;
    e.xclient.message_type = x.Atoms().NET_ACTIVE_WINDOW;
    e.xclient.format = 32;
    e.xclient.data.l[0] = sourceApplication;
    e.xclient.data.l[1] = CurrentTime;
    // The window manager holds the redirect on the root window; sending with these masks is how
    // the message reaches it.
    XSendEvent(d, x.Root(), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
  } else if (mapped_) {
    XSetInputFocus(d, window_, RevertToParent, CurrentTime);
  }
  raiseOwned();
  XFlush(d);
}

void TX11Peer::SetOwner(TWindowPeer* owner) {
  if (!live()) return;
  // A null owner stays null through the cast and undoes the link; a peer of another class does the
  // same.
  auto* o = dynamic_cast<TX11Peer*>(owner);
  if (o == this || o == owner_) return;
  if (owner_) {
    auto& list = owner_->owned_;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
  }
  owner_ = o;
  const TX11Display& x = *system_->display_;
  const TX11Atoms& atoms = x.Atoms();
  Display* d = display();
  if (o) {
    o->owned_.push_back(this);
    // Tells the window manager which window this one belongs to, so that it can keep it above its
    // owner.
    XSetTransientForHint(d, window_, o->window_);
  } else {
    XDeleteProperty(d, window_, XA_WM_TRANSIENT_FOR);
  }
  // Before mapping, the property is still ours to write. map() writes it again, since it may be
  // gone after a withdrawal.
  if (!mapped_) {
    if (o) {
      const Atom states[] = {atoms.NET_WM_STATE_SKIP_TASKBAR, atoms.NET_WM_STATE_SKIP_PAGER};
      XChangeProperty(d, window_, atoms.NET_WM_STATE, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(states), 2);
    } else {
      XDeleteProperty(d, window_, atoms.NET_WM_STATE);
    }
    return;
  }
  // A mapped window's state belongs to the window manager: ask it.
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = window_;
  e.xclient.message_type = atoms.NET_WM_STATE;
  e.xclient.format = 32;
  e.xclient.data.l[0] = o ? netWmStateAdd : netWmStateRemove;
  e.xclient.data.l[1] = static_cast<long>(atoms.NET_WM_STATE_SKIP_TASKBAR);
  e.xclient.data.l[2] = static_cast<long>(atoms.NET_WM_STATE_SKIP_PAGER);
  e.xclient.data.l[3] = sourceApplication;
  XSendEvent(d, x.Root(), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
}

void TX11Peer::SetShape(bool set, const std::vector<TRect>& rects) {
  if (!live()) return;
  // Kept apart from region_ because an empty region is not the same as none: applyShape passes the
  // empty list on instead of restoring the full rectangle.
  regionSet_ = set;
  region_ = set ? rects : std::vector<TRect>{};
  shapeDirty_ = true;
  takeChanges();
  updateShape(false);
}

void TX11Peer::SetColorKey(bool enabled, TColor key) {
  if (!live()) return;
  const uint32_t rgb = PixelFromColor(key) & 0xFFFFFFu;
  // With the key off before and after, a different colour changes nothing on screen.
  if (enabled == keyed_ && (!enabled || rgb == keyRgb_)) return;
  keyed_ = enabled;
  keyRgb_ = rgb;
  // Every pixel is looked at again, and sent again with or without the key.
  const TRect whole = Rect(0, 0, form_->Width(), form_->Height());
  mask_.Reset(form_->Width(), form_->Height());
  // While a layer is shown, the key does not apply: the layer's own transparent pixels make the
  // mask.
  maskDirty_ = (keyed_ && !layered_) ? whole : TRect{};
  if (!layered_) pending_ = Union(pending_, whole);
  shapeDirty_ = true;
  takeChanges();
  updateShape(false);
}

void TX11Peer::SetLayer(const TPixelBuffer& premultiplied) {
  if (!live()) return;
  layered_ = true;
  layer_ = premultiplied;
  const TRect whole = Rect(0, 0, layer_.Width(), layer_.Height());
  mask_.Reset(form_->Width(), form_->Height());
  maskDirty_ = whole;
  // Replaces what was pending instead of adding to it: that area referred to the form's surface,
  // which is no longer what gets sent.
  pending_ = whole;
  shapeDirty_ = true;
  updateShape(false);
}

void TX11Peer::takeChanges() {
  // Taken even when layered, and then dropped, so that old painting does not pile up.
  const TRect changed = surface().TakeDirty();
  // A layered window shows its layer; the form's painting goes nowhere.
  if (changed.IsEmpty() || layered_) return;
  pending_ = Union(pending_, changed);
  if (keyed_) maskDirty_ = Union(maskDirty_, changed);
}

void TX11Peer::updateShape(bool checkCompositor) {
  const int width = form_->Width();
  const int height = form_->Height();
  bool changed = shapeDirty_;
  // A mask of the old size is useless after a resize. For a layer or a key, the whole area is then
  // examined afresh.
  if (mask_.Width() != width || mask_.Height() != height) {
    mask_.Reset(width, height);
    if (layered_ || keyed_) maskDirty_ = Rect(0, 0, width, height);
    changed = true;
  }
  // Only the dirty part is examined, and the shape is sent again only if the mask update reports a
  // difference; ordinary repainting costs no shape requests.
  if (!maskDirty_.IsEmpty()) {
    if (layered_)
      changed |= mask_.UpdateTransparent(layer_, maskDirty_);
    else if (keyed_)
      changed |= mask_.UpdateKey(surface(), maskDirty_, keyRgb_);
    maskDirty_ = {};
  }
  // Asking for the compositor goes to the server, so it is done only after a change or when the
  // caller wants the check, as on showing.
  if (!changed && !checkCompositor) return;
  const TX11Display& x = *system_->display_;
  // See-through pixels are only seen through under a compositor, and only on a 32-bit window;
  // elsewhere they are cut from what is drawn as well.
  const bool cutBounding = (layered_ || keyed_) && (!x.HasAlphaVisual() || !x.CompositorRunning());
  // A compositor that came or went changes where the cuts must go, even if the mask stayed the
  // same.
  if (cutBounding != boundingCut_) changed = true;
  if (!changed) return;
  boundingCut_ = cutBounding;
  shapeDirty_ = false;
  applyShape();
}

// Sets two shapes: the input shape, where clicks land, and the bounding shape, which limits what
// is drawn. See-through pixels are cut from the input in either case, so clicks there go to the
// window below; boundingCut_ decides whether they are also cut from the drawing.
void TX11Peer::applyShape() {
  Display* d = display();
  ++system_->counters_.ShapeRebuilds;
  const std::vector<TRect>* base = regionSet_ ? &region_ : nullptr;
  const bool cuts = (layered_ || keyed_) && mask_.Any();
  auto send = [&](int kind, const std::vector<TRect>* rects) {
    if (!rects) {
      // Combining with None removes the shape and gives back the full window rectangle.
      XShapeCombineMask(d, window_, kind, 0, 0, None, ShapeSet);
      return;
    }
    std::vector<XRectangle> xr = xRectangles(*rects);
    // YXBanded promises the server rectangles sorted in bands from top to bottom and left to right
    // within a band, so this relies on the lists coming in that order.
    XShapeCombineRectangles(d, window_, kind, 0, 0, xr.data(), static_cast<int>(xr.size()), ShapeSet, YXBanded);
  };
  if (!base && !cuts) {
    send(ShapeBounding, nullptr);
    send(ShapeInput, nullptr);
    return;
  }
  const std::vector<TRect> input = mask_.Shape(base, cuts);
  send(ShapeInput, &input);
  // With no cuts, the input shape is the form's region alone and serves for both.
  if (boundingCut_ || !cuts) {
    send(ShapeBounding, &input);
  } else if (base) {
    const std::vector<TRect> bounding = mask_.Shape(base, false);
    send(ShapeBounding, &bounding);
  } else {
    send(ShapeBounding, nullptr);
  }
}

// Returns -1 when no later call is needed, else the time at which to call again. If FrameNs were
// 10 ms, a change at 104 ms after a send at 100 ms would return 110 ms and stay pending. Changes
// to an unmapped window also wait.
int64_t TX11Peer::Flush(int64_t nowNs) {
  if (!live() || !mapped_) return -1;
  takeChanges();
  if (pending_.IsEmpty() && maskDirty_.IsEmpty() && !shapeDirty_) return -1;
  // Never more often than a screen shows frames: what changes meanwhile goes with the next one.
  if (sentOnce_ && nowNs - lastSendNs_ < TX11WindowSystem::FrameNs) return lastSendNs_ + TX11WindowSystem::FrameNs;
  // The shape goes first, so that the pixels are drawn within the new outline.
  updateShape(false);
  sendPending(nowNs);
  return -1;
}

void TX11Peer::sendPending(int64_t nowNs) {
  // A change of shape alone ends here and leaves lastSendNs_ as it was, so it does not hold back
  // the next picture.
  if (pending_.IsEmpty()) return;
  const TRect r = pending_;
  pending_ = {};
  const TPixelBuffer& source = layered_ ? layer_ : surface();
  // The key is for the form's own surface; a layer already carries its transparency in the alpha
  // channel.
  const int requests = sender_->Send(source, r, keyed_ && !layered_, keyRgb_);
  system_->counters_.ImageRequests += requests;
  if (sender_->SharedMemory()) system_->counters_.SharedImages += requests;
  ++system_->counters_.Flushes;
  lastSendNs_ = nowNs;
  sentOnce_ = true;
}

void TX11Peer::SharedImageDone(unsigned long serial) {
  // A completion event can arrive after Orphan has dropped the sender.
  if (sender_) sender_->Completed(serial);
}

void TX11Peer::BeginMove(int screenX, int screenY, int button) {
  if (!live()) return;
  TX11Display& x = *system_->display_;
  Display* d = display();
  // A window manager that knows this request carries out the move itself, and the new place comes
  // back through ConfigureNotify. Otherwise the peer grabs the pointer and follows it in
  // HandleEvent.
  if (x.WindowManagerSupports(x.Atoms().NET_WM_MOVERESIZE)) {
    // The press's own grab would keep the pointer from the window manager.
    XUngrabPointer(d, CurrentTime);
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = window_;
    e.xclient.message_type = x.Atoms().NET_WM_MOVERESIZE;
    e.xclient.format = 32;
    e.xclient.data.l[0] = screenX;
    e.xclient.data.l[1] = screenY;
    e.xclient.data.l[2] = moveResizeMove;
    e.xclient.data.l[3] = button;
    e.xclient.data.l[4] = sourceApplication;
    XSendEvent(d, x.Root(), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    XFlush(d);
    return;
  }
  moving_ = true;
  moveStartPointer_ = {screenX, screenY};
  moveStartWindow_ = {screen_.Left, screen_.Top};
  // The grab keeps motion and the release coming to this window even when the pointer runs ahead
  // of it.
  XGrabPointer(d, window_, False, ButtonReleaseMask | PointerMotionMask, GrabModeAsync, GrabModeAsync, None, None,
               CurrentTime);
  XFlush(d);
}

void TX11Peer::moveWithPointer(XEvent& event) {
  // Reckoned from the starting points in root coordinates, since window coordinates shift as the
  // window moves. A press at x 500 with the window at 400 and the pointer now at 520 gives 420.
  const int x = moveStartWindow_.X + (event.xmotion.x_root - moveStartPointer_.X);
  const int y = moveStartWindow_.Y + (event.xmotion.y_root - moveStartPointer_.Y);
  bounds_ = Bounds(x, y, bounds_.Width(), bounds_.Height());
  XMoveWindow(display(), window_, x, y);
}

void TX11Peer::endMove() {
  moving_ = false;
  XUngrabPointer(display(), CurrentTime);
  // The hints are left alone during the drag, so the final place is written once here.
  setNormalHints();
}

void TX11Peer::reportRootPosition() {
  Display* d = display();
  int x = 0;
  int y = 0;
  Window child = 0;
  {
    TX11ErrorTrap trap(d);
    // Translates the window's corner (0, 0) to root coordinates and waits for the answer. The trap
    // is there because the window may be gone by then; the old position then stays.
    if (!XTranslateCoordinates(d, window_, system_->display_->Root(), 0, 0, &x, &y, &child)) return;
  }
  screen_ = Bounds(x, y, screen_.Width(), screen_.Height());
  form_->PeerMoved(x, y);
}

void TX11Peer::watchFrame() {
  Display* d = display();
  const Window root = system_->display_->Root();
  // The window that moves when the window manager moves ours: the ancestor right below the root.
  Window frame = 0;
  if (parent_ != root) {
    TX11ErrorTrap trap(d);
    Window w = window_;
    for (int depth = 0; depth < 32; ++depth) {
      Window rootOut = 0, parent = 0, *children = nullptr;
      unsigned count = 0;
      if (!XQueryTree(d, w, &rootOut, &parent, &children, &count)) break;
      if (children) XFree(children);
      // Climbs until the parent is the root. With root, F, C and our window nested in that order,
      // w runs from the window over C to F, and F is the frame. A window right below the root has
      // none.
      if (parent == root || parent == 0) {
        frame = w == window_ ? 0 : w;
        break;
      }
      w = parent;
    }
  }
  if (frame == frame_) return;
  // The old frame may already be destroyed, so the error from deselecting its events is expected.
  if (frame_) {
    TX11ErrorTrap trap(d);
    XSelectInput(d, frame_, NoEventMask);
  }
  system_->watchFrame(this, frame_, frame);
  frame_ = frame;
  if (frame_) {
    TX11ErrorTrap trap(d);
    XSelectInput(d, frame_, StructureNotifyMask);
    // The frame can vanish between the query and this request; the registration made just above is
    // then taken back.
    if (trap.Check() != 0) {
      system_->watchFrame(this, frame_, 0);
      frame_ = 0;
    }
  }
}

void TX11Peer::frameEvent(XEvent& event) {
  if (event.xany.window != frame_) return;
  switch (event.type) {
    case ConfigureNotify:
      // A window manager that places its frame after framing our window moves only the frame: our
      // window stays where it is in the frame, and no notice of its own says where it now stands.
      reportRootPosition();
      return;
    case DestroyNotify:
      // The window id is dead and could be given out again, so events for it must no longer lead
      // to this peer.
      system_->watchFrame(this, frame_, 0);
      frame_ = 0;
      return;
    default:
      return;
  }
}

void TX11Peer::HandleEvent(XEvent& event) {
  if (!live()) return;
  // Events of the watched frame are led here too; they can tell about the position but carry no
  // input for the form.
  if (event.xany.window != window_) {
    frameEvent(event);
    return;
  }

  Display* d = display();
  const TX11Atoms& atoms = system_->display_->Atoms();
  switch (event.type) {
    case Expose:
    case GraphicsExpose: {
      const XExposeEvent& e = event.xexpose;
      // Nothing is sent here; Flush picks the area up, so a burst of exposures becomes one image.
      pending_ = Union(pending_, Bounds(e.x, e.y, e.width, e.height));
      return;
    }
    case ConfigureNotify: {
      const XConfigureEvent& e = event.xconfigure;
      // The size holds in either coordinate system, so it is taken before deciding whether the
      // position can be.
      screen_ = Bounds(screen_.Left, screen_.Top, e.width, e.height);
      // A window manager's own notices are in root coordinates; the server's are in the parent's,
      // which is the root until a window manager frames the window.
      if (e.send_event || parent_ == system_->display_->Root()) {
        screen_ = Bounds(e.x, e.y, e.width, e.height);
        form_->PeerMoved(e.x, e.y);
        return;
      }
      reportRootPosition();
      return;
    }
    case ReparentNotify:
      // Set before watchFrame, which compares it with the root to tell whether there is a frame at
      // all.
      parent_ = event.xreparent.parent;
      watchFrame();
      reportRootPosition();
      return;
    case MapNotify:
      mapped_ = true;
      // Mapped by someone else after we minimised it (a window manager, a taskbar): restored.
      if (!stale(event) && expect_ != TExpect::Iconic) stateSeen(TExpect::Normal);
      return;
    case UnmapNotify:
      mapped_ = false;
      // Hide clears wantShown_ and a minimised owner sets hiddenByOwner_, so what gets through is
      // an unmapping from outside, where the window manager's properties tell whether it was a
      // minimise.
      if (!stale(event) && wantShown_ && !hiddenByOwner_ && system_->display_->HasWindowManager())
        stateSeen(readState());
      return;
    case PropertyNotify:
      // Either property may carry the news, depending on the window manager; readState looks at
      // both whichever one changed.
      if (event.xproperty.atom == atoms.WM_STATE || event.xproperty.atom == atoms.NET_WM_STATE) {
        if (!stale(event) && wantShown_ && !hiddenByOwner_) stateSeen(readState());
      }
      return;
    case ClientMessage:
      if (event.xclient.message_type == atoms.WM_PROTOCOLS &&
          static_cast<Atom>(event.xclient.data.l[0]) == atoms.WM_DELETE_WINDOW)
        form_->PeerCloseRequest();
      return;
    case ButtonPress: {
      TMouseButton button;
      if (!toButton(event.xbutton.button, button)) return;
      const XButtonEvent& e = event.xbutton;
      form_->PeerPointerPress(button, e.x, e.y, e.x_root, e.y_root);
      return;
    }
    case ButtonRelease: {
      // Comes before the button check, so that the release of any button ends the drag and lets go
      // of the pointer.
      if (moving_) endMove();
      TMouseButton button;
      if (!toButton(event.xbutton.button, button)) return;
      form_->PeerPointerRelease(button, event.xbutton.x, event.xbutton.y);
      return;
    }
    case MotionNotify:
      // Overwrites event with the newest queued motion, so both branches below work with the
      // latest position.
      coalesceMotion(d, event);
      if (moving_) {
        moveWithPointer(event);
        return;
      }
      form_->PeerPointerMove(event.xmotion.x, event.xmotion.y);
      return;
    case EnterNotify:
      // Entering counts as a move, because a pointer that comes to rest at once sends no motion of
      // its own.
      if (!moving_) form_->PeerPointerMove(event.xcrossing.x, event.xcrossing.y);
      return;
    case LeaveNotify:
      // Grabs also produce leave events, with another mode, while the pointer may still be over
      // the window; those are not passed on.
      if (!moving_ && event.xcrossing.mode == NotifyNormal) form_->PeerPointerLeave();
      return;
    default:
      return;
  }
}
