#pragma once
// A private X server for one window test: Xvfb on a display number nobody else uses, and when
// asked a window manager, a compositor and a session bus on it. Tests run in parallel, so nothing
// here assumes a fixed display or touches the user's own session.

#include <sys/types.h>

#include <string>
#include <vector>

struct _XDisplay;
// The same types as Xlib's, so this header works with or without <X11/Xlib.h> before it.
typedef struct _XDisplay Display;

// What runs on the server besides Xvfb.
struct XServerOptions {
  bool windowManager = false;  // openbox, with an empty configuration of its own
  bool compositor = false;     // xcompmgr; ready once _NET_WM_CM_S0 has an owner
  bool sessionBus = false;     // a private dbus-daemon --session
  int width = 1280;            // screen size; depth 24, with a 32-bit ARGB visual, 96 dpi, black root
  int height = 1024;
};

class XTestServer {
public:
  // Starts everything asked and waits until it is ready; throws std::runtime_error with the reason
  // (and the program's own last output) when something does not come up.
  explicit XTestServer(XServerOptions options = {});
  // Stops everything it started (SIGTERM, then SIGKILL after 2 s) and removes its folders, unless
  // XTEST_KEEP is set in the environment: then the folder with the programs' logs stays.
  ~XTestServer();
  XTestServer(const XTestServer&) = delete;
  XTestServer& operator=(const XTestServer&) = delete;

  // ":N", the number Xvfb chose itself among the free ones.
  const std::string& DisplayName() const { return display_; }
  // The private bus's address; empty without sessionBus.
  const std::string& BusAddress() const { return busAddress_; }
  // A home folder of this server object with an empty Desktop folder.
  const std::string& Home() const { return home_; }
  // The environment for a program run on this server: the test's own environment with DISPLAY,
  // DBUS_SESSION_BUS_ADDRESS, HOME, XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_CACHE_HOME and
  // XDG_RUNTIME_DIR pointing here. Without a session bus the bus address names a socket that
  // does not exist, so a program can neither reach the user's bus nor start one.
  std::vector<std::string> Environment() const;
  // A new connection for reading back; the caller closes it with XCloseDisplay. Null when the
  // server cannot be reached (after KillServer).
  Display* Connect() const;
  // Ends the X server at once (SIGKILL), for tests of a server that goes away.
  void KillServer();
  // Whether the X server process still runs.
  bool ServerRunning() const { return xserver_ > 0; }
  // The processes started (X server first), for tests that check they end.
  std::vector<pid_t> Processes() const;

private:
  void start();
  void stop();
  void startXServer();
  void startWindowManager();
  void startCompositor();
  void startSessionBus();
  // Waits until the selection has an owner on the server or `pid` ended.
  void waitForSelection(const char* selection, pid_t pid, const std::string& log, const char* what);
  // Removes the lock file and socket a killed server leaves behind.
  void removeServerFiles();

  XServerOptions options_;
  std::string dir_;      // the temporary folder holding everything below
  std::string home_;
  std::string display_;
  int displayNumber_ = -1;
  std::string busAddress_;
  pid_t xserver_ = -1;
  pid_t windowManager_ = -1;
  pid_t compositor_ = -1;
  pid_t bus_ = -1;
};
