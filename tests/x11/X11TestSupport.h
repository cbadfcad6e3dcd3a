#pragma once
// The frame of a window test: a private X server, the real X11 window system on it for the test's
// forms, and a second connection that reads back what the server has. Declare the session before
// the forms, so the forms go first.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/forms/Form.h"
#include "platform/x11/X11WindowSystem.h"
#include "xsupport/XReadback.h"
#include "xsupport/XTestServer.h"

class X11Session {
public:
  explicit X11Session(XServerOptions options = {});
  ~X11Session();
  X11Session(const X11Session&) = delete;
  X11Session& operator=(const X11Session&) = delete;

  XTestServer& Server() { return *server_; }
  TX11WindowSystem& System() { return *system_; }
  // The read-back connection.
  Display* Probe() const { return probe_; }
  // The window system's own connection.
  Display* Own() const;

  // Passes of the loop without waiting, until the condition holds or timeoutMs passed.
  bool PumpUntil(const std::function<bool()>& condition, int timeoutMs = 3000);
  // Passes of the loop for ms milliseconds.
  void Pump(int ms);
  // Waits until the server has carried out every request the windows made so far.
  void Sync();

private:
  std::unique_ptr<XTestServer> server_;
  std::unique_ptr<TX11WindowSystem> system_;
  Display* probe_ = nullptr;
  std::string previousDisplay_;
  bool hadDisplay_ = false;
};

// A top-level form filled with one colour, not shown yet.
std::unique_ptr<TForm> MakeForm(int left, int top, int width, int height, TColor color, const char* caption);
// The form's X window.
Window WindowOf(TForm& form);
// Another client scribbles over the window's area (0x00RRGGBB, full alpha) and then tells the
// window it was exposed, as the server does when a window's contents were lost: what the window
// shows afterwards is what it sent again.
void ScribbleAndExpose(Display* d, Window window, const TRect& r, uint32_t rgb);
// The colour of one screen pixel as 0x00RRGGBB (0xFFFFFFFF when it cannot be read).
uint32_t ScreenPixel(Display* d, int x, int y);
// Writes the screen's area to a PNG under the test's temporary folder and returns its path.
std::string Screenshot(Display* d, const TRect& r, const std::string& name);
