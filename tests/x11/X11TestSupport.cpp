/*
 * Runs window tests against an X server of their own: the session starts the server, points
 * DISPLAY at it, opens the window system there and installs it globally, then opens a second
 * connection for reading back. Tests drive the window system through PumpUntil and Pump between an
 * action and its check. The free helpers build forms and read or overwrite pixels through
 * whichever connection they are handed.
 */
#include "X11TestSupport.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "platform/x11/X11Display.h"

X11Session::X11Session(XServerOptions options) {
  server_ = std::make_unique<XTestServer>(options);
  if (const char* d = std::getenv("DISPLAY")) {
    hadDisplay_ = true;
    previousDisplay_ = d;
  }
  // DISPLAY has to be set before Open, which is given no display name of its own.
  setenv("DISPLAY", server_->DisplayName().c_str(), 1);
  system_ = std::make_unique<TX11WindowSystem>("x11-tests");
  std::string error;
  if (!system_->Open(error)) throw std::runtime_error("the window system cannot open the test server: " + error);
  SetWindowSystem(system_.get());
  probe_ = server_->Connect();
  if (!probe_) throw std::runtime_error("no read-back connection to " + server_->DisplayName());
}

X11Session::~X11Session() {
  // The global pointer is cleared before its object goes, and the server ends last, after both of
  // its clients.
  SetWindowSystem(nullptr);
  system_.reset();
  if (probe_) XCloseDisplay(probe_);
  if (hadDisplay_)
    setenv("DISPLAY", previousDisplay_.c_str(), 1);
  else
    unsetenv("DISPLAY");
  server_.reset();
}

Display* X11Session::Own() const { return system_->Connection()->Handle(); }

bool X11Session::PumpUntil(const std::function<bool()>& condition, int timeoutMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    system_->ProcessPending();
    if (condition()) return true;
    // One more look after the deadline: even a timeout of 0 makes a pass and tests the condition.
    if (std::chrono::steady_clock::now() > end) return condition();
    usleep(2000);
  }
}

void X11Session::Pump(int ms) {
  PumpUntil([] { return false; }, ms);
}

void X11Session::Sync() { XSync(Own(), False); }

std::unique_ptr<TForm> MakeForm(int left, int top, int width, int height, TColor color, const char* caption) {
  auto form = std::make_unique<TForm>(nullptr);
  form->SetBorderStyle(bsNone);
  form->SetBounds(left, top, width, height);
  form->SetColor(color);
  form->SetCaption(S(caption));
  return form;
}

Window WindowOf(TForm& form) { return static_cast<Window>(form.Peer()->NativeHandle()); }

uint32_t ScreenPixel(Display* d, int x, int y) {
  const std::vector<uint32_t> p = GrabScreen(d, Rect(x, y, x + 1, y + 1));
  // The top byte is masked off, so the failure value 0xFFFFFFFF cannot be mistaken for white,
  // which reads as 0x00FFFFFF.
  return p.size() == 1 ? (p[0] & 0xFFFFFFu) : 0xFFFFFFFFu;
}

std::string Screenshot(Display* d, const TRect& r, const std::string& name) {
  const std::string dir = std::filesystem::temp_directory_path().string() + "/x11-tests-shots";
  std::filesystem::create_directories(dir);
  const std::string path = dir + "/" + name + ".png";
  const std::vector<uint32_t> pixels = GrabScreen(d, r);
  if (pixels.empty() || !SavePng(path, pixels, r.Width(), r.Height())) return {};
  return path;
}

void ScribbleAndExpose(Display* d, Window window, const TRect& r, uint32_t rgb) {
  GC gc = XCreateGC(d, window, 0, nullptr);
  // The forms' windows are 32 bits deep with alpha on top: 0x0000FF is written as 0xFF0000FF.
  XSetForeground(d, gc, 0xFF000000ul | rgb);
  XFillRectangle(d, window, gc, r.Left, r.Top, static_cast<unsigned>(r.Width()), static_cast<unsigned>(r.Height()));
  XFreeGC(d, gc);
  XSync(d, False);
  // Background None: the clear changes no pixel, it only sends the Expose.
  XClearArea(d, window, r.Left, r.Top, static_cast<unsigned>(r.Width()), static_cast<unsigned>(r.Height()), True);
  XSync(d, False);
}
