/*
 * Looks at windows, properties, shapes and pixels over an X connection and feeds synthetic input
 * into the server. The queries run inside an ErrorTrap, which turns the errors of a vanished
 * window into an empty result; ReadProperty, TextProperty, WindowName and FindNamed set none and
 * count on their caller's. Xlib has one error handler per process, so the traps share static state
 * behind a lock and exclude one another, whatever their connection. The waiting functions set a
 * fresh trap for each look, so the lock is free while they sleep. Input functions set no trap and
 * finish with an XSync.
 */
#include "xsupport/XReadback.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/shape.h>
#include <X11/keysym.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "platform/graphics/PngImage.h"

namespace {

using Clock = std::chrono::steady_clock;

// Absorbs the X errors of one connection while it is set (windows that vanish while a test looks
// at them); errors of other connections, such as the program's own, go to the handler before.
class ErrorTrap {
public:
  // The lock is held for the trap's whole life and is not recursive: a function that holds a trap
  // must not call one that sets its own, such as MapState, or the thread blocks on itself.
  explicit ErrorTrap(Display* display) : display_(display) {
    lock_.lock();
    // Xlib queues requests and learns of errors later. This round trip hands the errors of earlier
    // requests to the handler before, so they do not count against the trap.
    XSync(display_, False);
    errors_ = 0;
    trapped_ = display_;
    previous_ = XSetErrorHandler(&ErrorTrap::handle);
  }
  ~ErrorTrap() {
    // Errors of the last requests must arrive while the trap's handler is still in place; Xlib's
    // default handler would end the test process.
    XSync(display_, False);
    XSetErrorHandler(previous_);
    trapped_ = nullptr;
    lock_.unlock();
  }
  ErrorTrap(const ErrorTrap&) = delete;
  ErrorTrap& operator=(const ErrorTrap&) = delete;

  // Whether any request since the trap was set failed (waits for the server's answers).
  bool Failed() {
    XSync(display_, False);
    return errors_ != 0;
  }

private:
  static int handle(Display* display, XErrorEvent* event) {
    if (display == trapped_) {
      ++errors_;
      return 0;
    }
    return previous_ ? previous_(display, event) : 0;
  }

  Display* display_;
  // Static because an Xlib error handler is a plain function without a user pointer, so handle can
  // reach only shared state.
  static inline std::mutex lock_;
  static inline std::atomic<Display*> trapped_{nullptr};
  static inline std::atomic<int> errors_{0};
  static inline XErrorHandler previous_ = nullptr;
};

// A property's raw items; false when absent.
bool ReadProperty(Display* display, Window window, Atom property, Atom* type, int* format,
                  std::vector<unsigned char>* bytes, unsigned long* items) {
  Atom actualType = None;
  int actualFormat = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  // The length counts 32-bit units, so 1L << 24 allows 64 MiB and the value is read in one call.
  // Any type is accepted; callers judge by the format.
  const int status = XGetWindowProperty(display, window, property, 0, 1L << 24, False, AnyPropertyType, &actualType,
                                        &actualFormat, &count, &after, &data);
  // An absent property still gives Success, with type None, so the status alone does not tell.
  if (status != Success || actualType == None) {
    if (data) XFree(data);
    return false;
  }
  // Xlib hands 32-bit items as longs, 16-bit ones as shorts.
  const size_t itemSize = actualFormat == 32 ? sizeof(long) : actualFormat == 16 ? sizeof(short) : 1;
  // With 8-byte longs, three 32-bit items take 24 bytes here, not 12, so readers must step by
  // sizeof(long).
  bytes->assign(data, data + count * itemSize);
  XFree(data);
  *type = actualType;
  *format = actualFormat;
  *items = count;
  return true;
}

// Returns the bytes as stored, whatever the property's text type, without converting the encoding.
// The property is None when the caller looked up an atom that does not exist.
std::string TextProperty(Display* display, Window window, Atom property) {
  Atom type = None;
  int format = 0;
  unsigned long items = 0;
  std::vector<unsigned char> bytes;
  if (property == None || !ReadProperty(display, window, property, &type, &format, &bytes, &items) || format != 8)
    return {};
  return std::string(bytes.begin(), bytes.end());
}

std::string WindowName(Display* display, Window window) {
  const std::string net = TextProperty(display, window, XInternAtom(display, "_NET_WM_NAME", False));
  if (!net.empty()) return net;
  return TextProperty(display, window, XA_WM_NAME);
}

// Client windows named `name` below `window`; a matching window is not searched further.
void FindNamed(Display* display, Window window, const std::string& name, int depth, std::vector<Window>& found) {
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  // A child may be destroyed between being listed and being queried; only its branch is then
  // dropped and the search goes on.
  if (!XQueryTree(display, window, &root, &parent, &children, &count)) return;
  std::vector<Window> list(children, children + count);
  if (children) XFree(children);
  for (Window child : list) {
    if (WindowName(display, child) == name) found.push_back(child);
    else if (depth > 0) FindNamed(display, child, name, depth - 1, found);
  }
}

// Turns an image's pixels into 0xAARRGGBB by the visual's masks; bits outside the colour masks
// are alpha for 32-bit images.
std::vector<uint32_t> ToArgb(XImage* image, const Visual* visual, int depth) {
  const unsigned long masks[3] = {visual->red_mask, visual->green_mask, visual->blue_mask};
  int shifts[3], bits[3];
  for (int i = 0; i < 3; ++i) {
    shifts[i] = 0;
    bits[i] = 0;
    unsigned long m = masks[i];
    // A zero mask would keep the next loop running forever. It stays at 0 bits, for which channel
    // returns 0.
    if (!m) continue;
    // Counts the zeros below the mask, then its ones: 0x07E0 gives shift 5 and 6 bits.
    while (!(m & 1)) {
      m >>= 1;
      ++shifts[i];
    }
    while (m & 1) {
      m >>= 1;
      ++bits[i];
    }
  }
  const unsigned long depthMask = depth >= 32 ? 0xFFFFFFFFUL : ((1UL << depth) - 1);
  // With 8-bit colour masks at depth 32 this leaves 0xFF000000, so alphaShift becomes 24. At any
  // other depth it is 0 and each pixel is made opaque.
  const unsigned long alphaMask = depth == 32 ? depthMask & ~(masks[0] | masks[1] | masks[2]) : 0;
  int alphaShift = 0;
  if (alphaMask)
    while (!((alphaMask >> alphaShift) & 1)) ++alphaShift;
  // Brings a channel of any width to 0..255. Narrow ones are scaled so that full stays full: for 5
  // bits, 31 gives 255 and 16 gives 131. Wide ones keep their top 8 bits: for 10 bits, 1023 >> 2
  // is 255.
  auto channel = [](unsigned long value, int width) -> uint32_t {
    if (width <= 0) return 0;
    if (width >= 8) return static_cast<uint32_t>(value >> (width - 8)) & 0xFF;
    const unsigned long max = (1UL << width) - 1;
    return static_cast<uint32_t>(value * 255 / max);
  };
  std::vector<uint32_t> out(static_cast<size_t>(image->width) * image->height);
  for (int y = 0; y < image->height; ++y) {
    for (int x = 0; x < image->width; ++x) {
      const unsigned long p = XGetPixel(image, x, y);
      uint32_t argb = alphaMask ? (static_cast<uint32_t>((p & alphaMask) >> alphaShift) & 0xFF) << 24 : 0xFF000000u;
      // The masks are in red, green, blue order, so i = 0, 1, 2 shifts by 16, 8, 0.
      for (int i = 0; i < 3; ++i) argb |= channel((p & masks[i]) >> shifts[i], bits[i]) << (16 - 8 * i);
      out[static_cast<size_t>(y) * image->width + x] = argb;
    }
  }
  return out;
}

}  // namespace

// Each round searches afresh, so windows gone since the last one drop out. Depth 4 covers five
// levels, from the root's children at 4 down to 0. After the timeout the list may be shorter than
// count, so callers must check its size.
std::vector<Window> WaitForWindows(Display* display, const std::string& name, size_t count, int timeoutMs) {
  std::vector<Window> found;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    found.clear();
    {
      ErrorTrap trap(display);
      FindNamed(display, DefaultRootWindow(display), name, 4, found);
    }
    if (found.size() >= count || Clock::now() >= deadline) return found;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

namespace {
// The window's map state, or -1 when it is gone.
int MapState(Display* display, Window window) {
  ErrorTrap trap(display);
  XWindowAttributes attributes{};
  if (!XGetWindowAttributes(display, window, &attributes) || trap.Failed()) return -1;
  return attributes.map_state;
}
}  // namespace

bool WaitForMapped(Display* display, Window window, int timeoutMs) {
  return WaitUntil([&] { return MapState(display, window) == IsViewable; }, timeoutMs);
}

// A destroyed window counts as unmapped too, since its state of -1 is not IsViewable; so does a
// mapped window whose parent is unmapped.
bool WaitForUnmapped(Display* display, Window window, int timeoutMs) {
  return WaitUntil([&] { return MapState(display, window) != IsViewable; }, timeoutMs);
}

TRect WindowScreenRect(Display* display, Window window) {
  ErrorTrap trap(display);
  XWindowAttributes attributes{};
  if (!XGetWindowAttributes(display, window, &attributes) || trap.Failed()) return {};
  int x = 0, y = 0;
  Window child = 0;
  // The attributes give a position relative to the parent, which is the frame under a window
  // manager. Translating the window's origin gives the screen position: a client at 4,20 in a
  // borderless frame at 100,100 yields 104,120.
  if (!XTranslateCoordinates(display, window, attributes.root, 0, 0, &x, &y, &child) || trap.Failed()) return {};
  return Bounds(x, y, attributes.width, attributes.height);
}

std::vector<TRect> ShapeRectangles(Display* display, Window window, int kind) {
  ErrorTrap trap(display);
  int count = 0, ordering = 0;
  XRectangle* rects = XShapeGetRectangles(display, window, kind, &count, &ordering);
  std::vector<TRect> out;
  // A failed request and an empty shape both give an empty list, so a caller who must tell them
  // apart has to check that the window exists.
  if (trap.Failed()) {
    if (rects) XFree(rects);
    return out;
  }
  for (int i = 0; i < count; ++i) out.push_back(Bounds(rects[i].x, rects[i].y, rects[i].width, rects[i].height));
  if (rects) XFree(rects);
  return out;
}

std::vector<uint32_t> GrabScreen(Display* display, const TRect& r) {
  if (r.IsEmpty()) return {};
  ErrorTrap trap(display);
  // The server refuses an area that reaches outside the screen; the trap absorbs that error and
  // the result is empty, not a clipped picture.
  XImage* image = XGetImage(display, DefaultRootWindow(display), r.Left, r.Top, static_cast<unsigned>(r.Width()),
                            static_cast<unsigned>(r.Height()), AllPlanes, ZPixmap);
  if (!image || trap.Failed()) {
    if (image) XDestroyImage(image);
    return {};
  }
  std::vector<uint32_t> out = ToArgb(image, DefaultVisual(display, DefaultScreen(display)), 24);
  XDestroyImage(image);
  return out;
}

std::vector<uint32_t> GrabWindow(Display* display, Window window, int& width, int& height) {
  // Cleared first, so every failure leaves 0 by 0, a size SavePng refuses.
  width = height = 0;
  ErrorTrap trap(display);
  XWindowAttributes attributes{};
  if (!XGetWindowAttributes(display, window, &attributes) || trap.Failed()) return {};
  // The server refuses this for a window that is not viewable, so callers should wait for it to be
  // mapped first.
  XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width),
                            static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
  if (!image || trap.Failed()) {
    if (image) XDestroyImage(image);
    return {};
  }
  std::vector<uint32_t> out = ToArgb(image, attributes.visual, attributes.depth);
  width = image->width;
  height = image->height;
  XDestroyImage(image);
  return out;
}

bool SavePng(const std::string& path, const std::vector<uint32_t>& argb, int width, int height) {
  if (width <= 0 || height <= 0 || argb.size() != static_cast<size_t>(width) * height) return false;
  TPngImage png;
  png.CreateBlank(COLOR_RGBALPHA, 8, width, height);
  for (int y = 0; y < height; ++y) {
    uint8_t* colour = png.Scanline(y);
    uint8_t* alpha = png.AlphaScanline(y);
    for (int x = 0; x < width; ++x) {
      const uint32_t p = argb[static_cast<size_t>(y) * width + x];
      // Colour bytes go in blue, green, red order and alpha into its own row: 0xFF112233 is stored
      // as 0x33, 0x22, 0x11 with alpha 0xFF.
      colour[x * 3 + 0] = static_cast<uint8_t>(p);
      colour[x * 3 + 1] = static_cast<uint8_t>(p >> 8);
      colour[x * 3 + 2] = static_cast<uint8_t>(p >> 16);
      alpha[x] = static_cast<uint8_t>(p >> 24);
    }
  }
  const std::vector<uint8_t> bytes = png.SaveToBytes();
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

std::string WindowProperty(Display* display, Window window, const char* atom) {
  ErrorTrap trap(display);
  // True means look up only: a name no client has interned gives None, which TextProperty answers
  // with an empty string.
  const Atom property = XInternAtom(display, atom, True);
  std::string text = TextProperty(display, window, property);
  return trap.Failed() ? std::string() : text;
}

std::vector<long> WindowCardinals(Display* display, Window window, const char* atom) {
  ErrorTrap trap(display);
  const Atom property = XInternAtom(display, atom, True);
  Atom type = None;
  int format = 0;
  unsigned long items = 0;
  std::vector<unsigned char> bytes;
  std::vector<long> out;
  if (property == None || !ReadProperty(display, window, property, &type, &format, &bytes, &items) || trap.Failed())
    return out;
  for (unsigned long i = 0; i < items; ++i) {
    if (format == 32) {
      long v;
      std::memcpy(&v, bytes.data() + i * sizeof(long), sizeof v);
      out.push_back(v);
    } else if (format == 16) {
      // Signed, so a 16-bit item of 0xFFFF comes out as -1, while 8-bit items come out as 0 to
      // 255.
      short v;
      std::memcpy(&v, bytes.data() + i * sizeof(short), sizeof v);
      out.push_back(v);
    } else {
      out.push_back(bytes[i]);
    }
  }
  return out;
}

void PointerMove(Display* display, int x, int y) {
  XTestFakeMotionEvent(display, DefaultScreen(display), x, y, CurrentTime);
  // Returns once the server has handled the motion. The program under test may not have read its
  // event yet, so its reaction still has to be waited for.
  XSync(display, False);
}

void PointerButton(Display* display, int button, bool press) {
  XTestFakeButtonEvent(display, static_cast<unsigned>(button), press ? True : False, CurrentTime);
  XSync(display, False);
}

void Click(Display* display, int x, int y, int button) {
  PointerMove(display, x, y);
  PointerButton(display, button, true);
  PointerButton(display, button, false);
}

void Drag(Display* display, int fromX, int fromY, int toX, int toY, int steps) {
  if (steps < 1) steps = 1;
  PointerMove(display, fromX, fromY);
  PointerButton(display, 1, true);
  for (int i = 1; i <= steps; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Multiplying before dividing keeps the rounding from adding up, and the last step lands
    // exactly on the target: from 0 to 25 in 10 steps, step 3 is at 7 and step 10 at 25.
    const long x = fromX + static_cast<long>(toX - fromX) * i / steps;
    const long y = fromY + static_cast<long>(toY - fromY) * i / steps;
    PointerMove(display, static_cast<int>(x), static_cast<int>(y));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  PointerButton(display, 1, false);
}

bool PointerFree(Display* display) {
  // Tries the grab itself, since the server has no query for it; success means no other client
  // holds one, and it is given back at once. A grab held by this same connection is not noticed
  // but replaced and released.
  const int grabbed = XGrabPointer(display, DefaultRootWindow(display), False, 0, GrabModeAsync, GrabModeAsync, None,
                                   None, CurrentTime);
  if (grabbed == GrabSuccess) XUngrabPointer(display, CurrentTime);
  XSync(display, False);
  return grabbed == GrabSuccess;
}

void KeyTap(Display* display, const char* keysymName) {
  // For "A" the key found is the one of "a": level 0 differs from the keysym and level 1 matches,
  // so Shift is pressed before the key and released after it. "Return" matches at level 0 and goes
  // without.
  const KeySym keysym = XStringToKeysym(keysymName);
  if (keysym == NoSymbol) throw std::invalid_argument(std::string("no such keysym: ") + keysymName);
  const KeyCode code = XKeysymToKeycode(display, keysym);
  if (code == 0) throw std::invalid_argument(std::string("no key for keysym: ") + keysymName);
  // A keysym on the key's second level needs Shift held.
  const bool shifted = XkbKeycodeToKeysym(display, code, 0, 0) != keysym && XkbKeycodeToKeysym(display, code, 0, 1) == keysym;
  const KeyCode shift = XKeysymToKeycode(display, XK_Shift_L);
  if (shifted) XTestFakeKeyEvent(display, shift, True, CurrentTime);
  XTestFakeKeyEvent(display, code, True, CurrentTime);
  XTestFakeKeyEvent(display, code, False, CurrentTime);
  if (shifted) XTestFakeKeyEvent(display, shift, False, CurrentTime);
  XSync(display, False);
}

bool WaitUntil(const std::function<bool()>& condition, int timeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (condition()) return true;
    // One more look after the deadline, so a condition that came true late, during the last sleep
    // or a slow check, still counts. The condition therefore runs at least once, even with a
    // timeout of 0.
    if (Clock::now() >= deadline) return condition();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}
