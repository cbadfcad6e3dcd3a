#include "platform/x11/MessageDialog.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/classes/MainThread.h"
#include "platform/forms/Application.h"
#include "platform/graphics/Canvas.h"
#include "platform/x11/MessageDialogLayout.h"
#include "platform/x11/MessageDialogPaint.h"

// Xlib's macros (None, Bool, Status) last, after every header they could break.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include "platform/x11/X11Display.h"
#include "platform/x11/X11WindowSystem.h"

namespace {

// Boxes of several threads use Xlib at once; that needs its locking switched on before the first
// connection, which the window system does too. Once is enough and safe.
std::once_flag threadsInitialised;
void initXThreads() {
  std::call_once(threadsInitialised, [] { XInitThreads(); });
}

// Between two polls of the dialog's connection, the main thread serves the application this often.
constexpr int kServeIntervalMs = 10;

// The box as a line, for a program that has no display. Written at once, as one piece.
void writeFallback(const String& text, const String& caption) {
  std::string line = "[" + StringToUtf8(caption) + "] " + StringToUtf8(text) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

// WM_NAME is Latin-1; what it cannot hold becomes '?', one per character.
std::string latin1(const String& s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char16_t c = s[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) ++i;
    out.push_back(c <= 0xFF ? static_cast<char>(c) : '?');
  }
  return out;
}

// The name of the running program, for WM_CLASS.
std::string programName() {
  char path[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return "dialog";
  std::string p(path, static_cast<size_t>(n));
  size_t slash = p.rfind('/');
  return slash == std::string::npos ? p : p.substr(slash + 1);
}

// The atoms a box uses, fetched in one round trip; kAtomNames holds their names in this order.
enum AtomIndex {
  aWmProtocols,
  aWmDeleteWindow,
  aNetWmName,
  aNetWmIconName,
  aUtf8String,
  aNetWmWindowType,
  aNetWmWindowTypeDialog,
  aNetWmState,
  aNetWmStateAbove,
  aNetWmPid,
  aMotifWmHints,
  aNetWorkarea,
  aNetCurrentDesktop,
  aNetSupportingWmCheck,
  aNetSupported,
  aNetRequestFrameExtents,
  aNetFrameExtents,
  aAtomCount
};
const char* const kAtomNames[aAtomCount] = {
    "WM_PROTOCOLS",      "WM_DELETE_WINDOW",   "_NET_WM_NAME",     "_NET_WM_ICON_NAME",
    "UTF8_STRING",       "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_DIALOG", "_NET_WM_STATE",
    "_NET_WM_STATE_ABOVE", "_NET_WM_PID",      "_MOTIF_WM_HINTS",  "_NET_WORKAREA",
    "_NET_CURRENT_DESKTOP", "_NET_SUPPORTING_WM_CHECK", "_NET_SUPPORTED", "_NET_REQUEST_FRAME_EXTENTS",
    "_NET_FRAME_EXTENTS"};

// How long a window manager may take to tell the size of its frame before the box maps without
// knowing it.
constexpr int kFrameExtentsWaitMs = 500;

// A 32-bit property as longs (Xlib's format-32 layout); empty when absent.
std::vector<long> windowLongs(Display* dpy, Window window, Atom property, long offset, long length) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::vector<long> out;
  if (XGetWindowProperty(dpy, window, property, offset, length, False, AnyPropertyType, &type,
                         &format, &count, &after, &data) == Success &&
      data && format == 32) {
    const long* values = reinterpret_cast<const long*>(data);
    out.assign(values, values + count);
  }
  if (data) XFree(data);
  return out;
}

// Converts 0x00RRGGBB pixels to a visual's pixel values.
class TPixelFormat {
public:
  explicit TPixelFormat(const Visual* v) : red_(v->red_mask), green_(v->green_mask), blue_(v->blue_mask) {}
  // The buffer's own layout is what the server takes as it is.
  bool Native() const { return red_ == 0xFF0000 && green_ == 0xFF00 && blue_ == 0xFF; }
  unsigned long Pixel(uint32_t rgb) const {
    return place(rgb >> 16 & 0xFF, red_) | place(rgb >> 8 & 0xFF, green_) | place(rgb & 0xFF, blue_);
  }

private:
  static unsigned long place(unsigned long c8, unsigned long mask) {
    if (!mask) return 0;
    const int shift = std::countr_zero(mask);
    const int bits = std::popcount(mask >> shift);
    const unsigned long c = bits >= 8 ? c8 << (bits - 8) : c8 >> (8 - bits);
    return (c << shift) & mask;
  }
  unsigned long red_, green_, blue_;
};

// One box on its own connection: the window, its pixels and the wait for an answer.
class TDialogWindow {
public:
  TDialogWindow(Display* dpy, const String& text, const String& caption, unsigned type);
  ~TDialogWindow();
  TDialogWindow(const TDialogWindow&) = delete;
  TDialogWindow& operator=(const TDialogWindow&) = delete;

  // Shows the window and waits for the answer.
  int Run();

private:
  std::vector<long> rootLongs(AtomIndex property, long offset, long length) const {
    return windowLongs(dpy_, DefaultRootWindow(dpy_), atoms_[property], offset, length);
  }
  TRect workArea() const;
  bool windowManagerRuns() const;
  TRect frameExtents();
  void setProperties(const String& caption);
  void setPlace(const TRect& place);
  void handle(XEvent& ev);
  void handleKey(XKeyEvent& key, bool press);
  void answer(int result) { result_ = result; }
  void cancel();
  void takeFocus();
  void moveFocus(int step);
  void setHot(int hot);
  void repaint();
  void put();
  void wait();

  Display* dpy_;
  unsigned type_;
  Atom atoms_[aAtomCount] = {};
  Window window_ = None;
  GC gc_ = nullptr;
  Visual* visual_ = nullptr;
  int depth_ = 0;
  TDialogLayout layout_;
  TDialogState state_;
  TPixelBuffer pixels_;
  bool spaceDown_ = false;  // Space answers on its release, as a button does
  int grabbed_ = -1;        // the button the pointer went down on
  bool needsPut_ = false;
  int result_ = 0;
};

TDialogWindow::TDialogWindow(Display* dpy, const String& text, const String& caption, unsigned type)
    : dpy_(dpy), type_(type) {
  XInternAtoms(dpy_, const_cast<char**>(kAtomNames), aAtomCount, False, atoms_);
  const int screen = DefaultScreen(dpy_);
  visual_ = DefaultVisual(dpy_, screen);
  depth_ = DefaultDepth(dpy_, screen);

  const TRect area = workArea();
  TPixelBuffer scratch(1, 1);
  TCanvas measuring(&scratch);
  SetDialogFont(measuring);
  layout_ = LayoutMessageDialog(text, type, measuring, area.Width(), area.Height());
  PaintMessageDialog(pixels_, layout_, state_);

  XSetWindowAttributes attributes{};
  attributes.background_pixel = TPixelFormat(visual_).Pixel(DialogColors::Background);
  attributes.border_pixel = 0;
  attributes.event_mask = ExposureMask | KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask |
                          PointerMotionMask | LeaveWindowMask | StructureNotifyMask | FocusChangeMask |
                          PropertyChangeMask;
  window_ = XCreateWindow(dpy_, DefaultRootWindow(dpy_), 0, 0, static_cast<unsigned>(layout_.width),
                          static_cast<unsigned>(layout_.height), 0, depth_, InputOutput, visual_,
                          CWBackPixel | CWBorderPixel | CWEventMask, &attributes);
  gc_ = XCreateGC(dpy_, window_, 0, nullptr);
  setProperties(caption);

  // Centred with the window manager's frame: the frame's size is known once the window has its
  // hints, and its top-left corner goes where the box asks (north-west gravity).
  const TRect frame = frameExtents();
  const int outerWidth = layout_.width + frame.Left + frame.Right;
  const int outerHeight = layout_.height + frame.Top + frame.Bottom;
  setPlace(Bounds(area.Left + (area.Width() - outerWidth) / 2, area.Top + (area.Height() - outerHeight) / 2,
                  layout_.width, layout_.height));
}

TDialogWindow::~TDialogWindow() {
  if (gc_) XFreeGC(dpy_, gc_);
  if (window_ != None) XDestroyWindow(dpy_, window_);
  XFlush(dpy_);
}

TRect TDialogWindow::workArea() const {
  const int screen = DefaultScreen(dpy_);
  const TRect whole = Rect(0, 0, DisplayWidth(dpy_, screen), DisplayHeight(dpy_, screen));
  std::vector<long> desktop = rootLongs(aNetCurrentDesktop, 0, 1);
  const long index = desktop.empty() || desktop[0] < 0 || desktop[0] > 1024 ? 0 : desktop[0];
  std::vector<long> area = rootLongs(aNetWorkarea, index * 4, 4);
  if (area.size() == 4 && area[2] > 0 && area[3] > 0 && area[2] <= INT_MAX && area[3] <= INT_MAX &&
      area[0] >= 0 && area[1] >= 0 && area[0] <= whole.Right && area[1] <= whole.Bottom) {
    const TRect r = Intersect(Bounds(static_cast<int>(area[0]), static_cast<int>(area[1]),
                                     static_cast<int>(std::min<long>(area[2], whole.Right)),
                                     static_cast<int>(std::min<long>(area[3], whole.Bottom))),
                              whole);
    if (!r.IsEmpty()) return r;
  }
  return whole;
}

bool TDialogWindow::windowManagerRuns() const {
  return !rootLongs(aNetSupportingWmCheck, 0, 1).empty();
}

TRect TDialogWindow::frameExtents() {
  // Left, right, top and bottom widths, kept in a rectangle's four fields.
  TRect none;
  if (!windowManagerRuns()) return none;
  const std::vector<long> supported = rootLongs(aNetSupported, 0, 4096);
  if (std::find(supported.begin(), supported.end(), static_cast<long>(atoms_[aNetRequestFrameExtents])) ==
      supported.end())
    return none;
  XEvent request{};
  request.xclient.type = ClientMessage;
  request.xclient.window = window_;
  request.xclient.message_type = atoms_[aNetRequestFrameExtents];
  request.xclient.format = 32;
  XSendEvent(dpy_, DefaultRootWindow(dpy_), False, SubstructureRedirectMask | SubstructureNotifyMask, &request);
  XFlush(dpy_);

  struct Match {
    Window window;
    Atom property;
  } match{window_, atoms_[aNetFrameExtents]};
  auto isExtents = [](Display*, XEvent* ev, XPointer arg) -> int {
    const Match* m = reinterpret_cast<const Match*>(arg);
    return ev->type == PropertyNotify && ev->xproperty.window == m->window && ev->xproperty.atom == m->property;
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kFrameExtentsWaitMs);
  XEvent ev;
  while (!XCheckIfEvent(dpy_, &ev, isExtents, reinterpret_cast<XPointer>(&match))) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return none;
    pollfd fd{ConnectionNumber(dpy_), POLLIN, 0};
    poll(&fd, 1, static_cast<int>(left.count()) + 1);
  }
  const std::vector<long> e = windowLongs(dpy_, window_, atoms_[aNetFrameExtents], 0, 4);
  // A frame wider than a screen is nonsense; the box is then centred on its own.
  for (long v : e)
    if (v < 0 || v > 4096) return none;
  if (e.size() != 4) return none;
  return Rect(static_cast<int>(e[0]), static_cast<int>(e[2]), static_cast<int>(e[1]), static_cast<int>(e[3]));
}

void TDialogWindow::setProperties(const String& caption) {
  const std::string title = StringToUtf8(caption);
  const std::string legacyTitle = latin1(caption);
  for (Atom a : {XA_WM_NAME, XA_WM_ICON_NAME})
    XChangeProperty(dpy_, window_, a, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(legacyTitle.data()), static_cast<int>(legacyTitle.size()));
  for (Atom a : {atoms_[aNetWmName], atoms_[aNetWmIconName]})
    XChangeProperty(dpy_, window_, a, atoms_[aUtf8String], 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(title.data()), static_cast<int>(title.size()));

  XWMHints* hints = XAllocWMHints();
  hints->flags = InputHint | StateHint;
  hints->input = True;
  hints->initial_state = NormalState;
  XSetWMHints(dpy_, window_, hints);
  XFree(hints);

  // Named as the program's windows are, so a desktop groups the box with them.
  std::string name = programName();
  std::string windowClass = name;
  if (const auto* x11 = dynamic_cast<const TX11WindowSystem*>(&WindowSystem()); x11 && !x11->WindowClass().empty())
    windowClass = x11->WindowClass();
  XClassHint cls{name.data(), windowClass.data()};
  XSetClassHint(dpy_, window_, &cls);

  Atom protocols[] = {atoms_[aWmDeleteWindow]};
  XSetWMProtocols(dpy_, window_, protocols, 1);

  Atom windowType = atoms_[aNetWmWindowTypeDialog];
  XChangeProperty(dpy_, window_, atoms_[aNetWmWindowType], XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&windowType), 1);
  Atom above = atoms_[aNetWmStateAbove];
  XChangeProperty(dpy_, window_, atoms_[aNetWmState], XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&above), 1);

  // Move and close only; border, title and window menu.
  long motif[5] = {1 | 2, 4 | 32, 2 | 8 | 16, 0, 0};
  XChangeProperty(dpy_, window_, atoms_[aMotifWmHints], atoms_[aMotifWmHints], 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(motif), 5);

  // _NET_WM_PID goes with the machine's name, so the pid is read for the right host.
  char host[256] = {};
  if (gethostname(host, sizeof host - 1) == 0) {
    XChangeProperty(dpy_, window_, XA_WM_CLIENT_MACHINE, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<unsigned char*>(host), static_cast<int>(std::strlen(host)));
    long pid = static_cast<long>(getpid());
    XChangeProperty(dpy_, window_, atoms_[aNetWmPid], XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&pid), 1);
  }
}

void TDialogWindow::setPlace(const TRect& place) {
  XMoveWindow(dpy_, window_, place.Left, place.Top);
  // The box keeps its size: minimum and maximum are the same. Its place is asked for.
  XSizeHints* size = XAllocSizeHints();
  size->flags = USPosition | PPosition | PSize | PMinSize | PMaxSize | PWinGravity;
  size->x = place.Left;
  size->y = place.Top;
  size->width = size->min_width = size->max_width = place.Width();
  size->height = size->min_height = size->max_height = place.Height();
  size->win_gravity = NorthWestGravity;
  XSetWMNormalHints(dpy_, window_, size);
  XFree(size);
}

int TDialogWindow::Run() {
  XMapRaised(dpy_, window_);
  while (result_ == 0) {
    while (result_ == 0 && XPending(dpy_)) {
      XEvent ev;
      XNextEvent(dpy_, &ev);
      handle(ev);
    }
    if (result_ != 0) break;
    if (needsPut_) put();
    wait();
  }
  return result_;
}

void TDialogWindow::wait() {
  // Xlib reads events into its queue whenever it waits to write (a picture is large); those are
  // not on the socket any more, so they must not be waited for there.
  const bool queued = XEventsQueued(dpy_, QueuedAfterFlush) > 0;
  pollfd fds[2] = {{ConnectionNumber(dpy_), POLLIN, 0}, {-1, POLLIN, 0}};
  if (!IsMainThread()) {
    while (!queued && poll(fds, 1, -1) < 0 && errno == EINTR) {
    }
    return;
  }
  fds[1].fd = MainThreadWakeFd();
  if (!queued) poll(fds, fds[1].fd >= 0 ? 2 : 1, kServeIntervalMs);
  // The box may wait a long time; the application's windows, calls and timers go on meanwhile.
  if (Application)
    Application->ProcessMessages();
  else
    ProcessMessages();
}

void TDialogWindow::handle(XEvent& ev) {
  if (ev.xany.window != window_ && ev.type != MappingNotify) return;
  switch (ev.type) {
    case Expose:
      if (ev.xexpose.count == 0) needsPut_ = true;
      break;
    case MapNotify:
      // Without a window manager nobody gives the new box the keyboard; it takes it itself.
      if (!windowManagerRuns()) takeFocus();
      break;
    case KeyPress:
    case KeyRelease:
      handleKey(ev.xkey, ev.type == KeyPress);
      break;
    case ButtonPress:
      if (ev.xbutton.button == Button1) {
        grabbed_ = DialogButtonAt(layout_, ev.xbutton.x, ev.xbutton.y);
        if (grabbed_ >= 0) state_.focused = grabbed_;
        setHot(grabbed_);
        repaint();
      }
      break;
    case ButtonRelease:
      if (ev.xbutton.button == Button1 && grabbed_ >= 0) {
        const int over = DialogButtonAt(layout_, ev.xbutton.x, ev.xbutton.y);
        const int was = grabbed_;
        grabbed_ = -1;
        if (over == was) answer(layout_.buttons[static_cast<size_t>(was)].result);
        setHot(over);
        repaint();
      }
      break;
    case MotionNotify:
      setHot(DialogButtonAt(layout_, ev.xmotion.x, ev.xmotion.y));
      break;
    case LeaveNotify:
      setHot(-1);
      break;
    case FocusOut:
      if (spaceDown_) {
        spaceDown_ = false;
        repaint();
      }
      break;
    case ClientMessage:
      if (ev.xclient.message_type == atoms_[aWmProtocols] && ev.xclient.format == 32 &&
          static_cast<Atom>(ev.xclient.data.l[0]) == atoms_[aWmDeleteWindow])
        cancel();
      break;
    case MappingNotify:
      if (ev.xmapping.request == MappingKeyboard || ev.xmapping.request == MappingModifier)
        XRefreshKeyboardMapping(&ev.xmapping);
      break;
    default:
      break;
  }
}

void TDialogWindow::handleKey(XKeyEvent& key, bool press) {
  KeySym sym = NoSymbol;
  char text[8];
  XLookupString(&key, text, sizeof text, &sym, nullptr);
  const int focused = state_.focused;
  if (!press) {
    if (sym == XK_space && spaceDown_) {
      spaceDown_ = false;
      answer(layout_.buttons[static_cast<size_t>(focused)].result);
    }
    return;
  }
  switch (sym) {
    case XK_Return:
    case XK_KP_Enter:
      answer(layout_.buttons[static_cast<size_t>(focused)].result);
      break;
    case XK_space:
      if (!spaceDown_) {
        spaceDown_ = true;
        repaint();
      }
      break;
    case XK_Escape:
      cancel();
      break;
    case XK_Tab:
    case XK_Right:
    case XK_Down:
      moveFocus(1);
      break;
    case XK_ISO_Left_Tab:
    case XK_Left:
    case XK_Up:
      moveFocus(-1);
      break;
    default:
      break;
  }
}

void TDialogWindow::takeFocus() {
  // Focus on a window that is not viewable is an error, which would end a program without the
  // window system's handlers; the window may have been unmapped since its MapNotify.
  XWindowAttributes a{};
  if (!XGetWindowAttributes(dpy_, window_, &a) || a.map_state != IsViewable) return;
  TX11ErrorTrap trap(dpy_);
  XSetInputFocus(dpy_, window_, RevertToPointerRoot, CurrentTime);
  trap.Check();
}

void TDialogWindow::cancel() {
  if (int r = DialogCancelResult(type_)) answer(r);
}

void TDialogWindow::moveFocus(int step) {
  const int n = static_cast<int>(layout_.buttons.size());
  spaceDown_ = false;
  state_.focused = ((state_.focused + step) % n + n) % n;
  repaint();
}

void TDialogWindow::setHot(int hot) {
  if (hot == state_.hot) return;
  state_.hot = hot;
  repaint();
}

void TDialogWindow::repaint() {
  // A button looks held down while Space is, or while the pointer that went down on it is over it.
  state_.pressed = spaceDown_ ? state_.focused : (grabbed_ >= 0 && grabbed_ == state_.hot ? grabbed_ : -1);
  PaintMessageDialog(pixels_, layout_, state_);
  needsPut_ = true;
}

void TDialogWindow::put() {
  needsPut_ = false;
  const int w = pixels_.Width(), h = pixels_.Height();
  XImage* image = XCreateImage(dpy_, visual_, static_cast<unsigned>(depth_), ZPixmap, 0, nullptr,
                               static_cast<unsigned>(w), static_cast<unsigned>(h), 32, 0);
  if (!image) return;
  const TPixelFormat format(visual_);
  std::vector<char> converted;
  if (format.Native() && image->bits_per_pixel == 32) {
    // The buffer's words are what the server reads; only their byte order is the host's.
    image->byte_order = std::endian::native == std::endian::little ? LSBFirst : MSBFirst;
    image->bytes_per_line = w * 4;
    image->data = reinterpret_cast<char*>(pixels_.Row(0));
  } else {
    converted.resize(static_cast<size_t>(image->bytes_per_line) * static_cast<size_t>(h));
    image->data = converted.data();
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) XPutPixel(image, x, y, format.Pixel(pixels_.Pixel(x, y) & 0xFFFFFF));
  }
  XPutImage(dpy_, window_, gc_, image, 0, 0, 0, 0, static_cast<unsigned>(w), static_cast<unsigned>(h));
  image->data = nullptr;  // the pixels belong to the buffer or the vector
  XDestroyImage(image);
}

}  // namespace

int TX11MessageBoxes::Show(const String& text, const String& caption, unsigned type) {
  initXThreads();
  std::unique_ptr<Display, int (*)(Display*)> dpy(XOpenDisplay(nullptr), XCloseDisplay);
  if (!dpy) {
    writeFallback(text, caption);
    return IDOK;
  }
  TDialogWindow dialog(dpy.get(), text, caption, type);
  return dialog.Run();
}

void InstallX11MessageBoxes() {
  static TX11MessageBoxes boxes;
  SetMessageBoxBackend(&boxes);
}
