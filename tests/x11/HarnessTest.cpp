// The window tests' harness itself: private servers, finding and reading back windows, input,
// and the programs it starts.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "platform/graphics/PngImage.h"
#include "xsupport/ChildProgram.h"
#include "xsupport/XReadback.h"
#include "xsupport/XTestServer.h"

// Xlib's macros (None, Bool, Status) last, after every header they could break.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>

namespace {

// A connection closed with the test.
using Connection = std::unique_ptr<Display, decltype(&XCloseDisplay)>;
// A failed Connect gives a null pointer, which unique_ptr does not pass to XCloseDisplay, so
// callers can test the result and just let it go.
Connection Open(const XTestServer& server) { return Connection(server.Connect(), &XCloseDisplay); }

// A plain top-level window with a name, as a program under test would make one.
Window MakeWindow(Display* d, const char* name, int x, int y, int w, int h, unsigned long pixel, long events = 0) {
  XSetWindowAttributes a{};
  a.background_pixel = pixel;
  a.event_mask = events;
  const Window win = XCreateWindow(d, DefaultRootWindow(d), x, y, static_cast<unsigned>(w), static_cast<unsigned>(h),
                                   0, CopyFromParent, InputOutput, CopyFromParent, CWBackPixel | CWEventMask, &a);
  XStoreName(d, win, name);
  XMapWindow(d, win);
  // The round trip makes sure the server has handled the requests before another connection looks
  // for the window. A window manager may still map it later, which is why tests call
  // WaitForMapped.
  XSync(d, False);
  return win;
}

// The next event of one type for the window, waiting up to timeoutMs.
bool NextEvent(Display* d, Window win, int type, XEvent* out, int timeoutMs = 3000) {
  // Events of other types or windows are read and dropped, so tests must ask in the order of
  // arrival: waiting for a release throws away the press before it. XPending keeps XNextEvent from
  // blocking on an empty queue, which would defeat the timeout. After a timeout *out may hold an
  // unrelated event.
  return WaitUntil(
      [&] {
        while (XPending(d)) {
          XNextEvent(d, out);
          if (out->type == type && out->xany.window == win) return true;
        }
        return false;
      },
      timeoutMs);
}

// A reaped child of ours.
bool ProcessGone(pid_t pid) { return kill(pid, 0) != 0 && errno == ESRCH; }

// Any process that ended: gone, or a zombie its new parent has not reaped yet.
bool ProcessEnded(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  // No stat file means the process is gone and already reaped.
  if (!std::getline(in, stat)) return true;
  // The program's name stands in parentheses and may itself contain one, so the last is searched
  // for. In "812 (sleep) Z 1" it is at 10 and the state letter at 12.
  const size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
}

}  // namespace

TEST(X11Harness, TwoServersRunAtOnceOnTheirOwnDisplays) {
  XTestServer first;
  XTestServer second({.width = 640, .height = 480});
  EXPECT_NE(first.DisplayName(), second.DisplayName());
  EXPECT_NE(first.Home(), second.Home());
  Connection a = Open(first), b = Open(second);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(DisplayWidth(a.get(), 0), 1280);
  EXPECT_EQ(DisplayHeight(a.get(), 0), 1024);
  EXPECT_EQ(DisplayWidth(b.get(), 0), 640);
  EXPECT_EQ(DefaultDepth(b.get(), 0), 24);
  // A window on one server is not seen on the other.
  MakeWindow(a.get(), "only here", 0, 0, 10, 10, 0);
  EXPECT_EQ(WaitForWindows(a.get(), "only here", 1, 2000).size(), 1u);
  // Waiting for nothing takes the whole timeout, hence the short one. It comes after the first
  // server has shown the window, so the window surely exists by now.
  EXPECT_TRUE(WaitForWindows(b.get(), "only here", 1, 100).empty());
}

TEST(X11Harness, EnvironmentPointsAtThisServerAndItsHome) {
  XTestServer server;
  const std::vector<std::string> env = server.Environment();
  // The "=" in the prefix and the match at position 0 keep HOME from matching XDG_CONFIG_HOME.
  // Counting finds a variable listed twice, where programs might disagree on which value holds. A
  // missing key gives an empty string.
  auto value = [&](const std::string& key) {
    std::string found;
    int seen = 0;
    for (const auto& e : env)
      if (e.rfind(key + "=", 0) == 0) {
        found = e.substr(key.size() + 1);
        ++seen;
      }
    EXPECT_LE(seen, 1) << key << " twice";
    return found;
  };
  EXPECT_EQ(value("DISPLAY"), server.DisplayName());
  EXPECT_EQ(value("HOME"), server.Home());
  EXPECT_TRUE(std::filesystem::is_directory(server.Home() + "/Desktop"));
  EXPECT_TRUE(std::filesystem::is_empty(server.Home() + "/Desktop"));
  EXPECT_EQ(value("XDG_CONFIG_HOME").rfind(server.Home(), 0), 0u);
  EXPECT_TRUE(server.BusAddress().empty());
  // No bus asked: the address leads nowhere rather than to the user's own bus.
  EXPECT_NE(value("DBUS_SESSION_BUS_ADDRESS"), "");
  EXPECT_FALSE(std::filesystem::exists(value("DBUS_SESSION_BUS_ADDRESS").substr(std::string("unix:path=").size())));
  // The rest of the test's environment comes along.
  EXPECT_EQ(value("PATH"), std::string(getenv("PATH") ? getenv("PATH") : ""));
}

TEST(X11Harness, PlainWindowIsFoundGrabbedAndItsShapeRead) {
  XTestServer server;
  Connection c = Open(server);
  ASSERT_TRUE(c);
  Display* d = c.get();
  const Window win = MakeWindow(d, "harness probe", 50, 40, 100, 80, 0xFF0000);
  // This name begins with the first one's: the searches below must compare whole titles and return
  // win alone.
  MakeWindow(d, "harness probe 2", 300, 40, 10, 10, 0x00FF00);
  // An L: the full top half, the left half below.
  XRectangle shape[] = {{0, 0, 100, 40}, {0, 40, 50, 40}};
  XShapeCombineRectangles(d, win, ShapeBounding, 0, 0, shape, 2, ShapeSet, YXBanded);
  XRectangle input[] = {{10, 10, 20, 20}};
  XShapeCombineRectangles(d, win, ShapeInput, 0, 0, input, 1, ShapeSet, YXBanded);
  // Xlib wants format 32 data as an array of long, even where a long has 64 bits.
  const long pid[] = {4242};
  XChangeProperty(d, win, XInternAtom(d, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(pid), 1);
  XSync(d, False);

  const std::vector<Window> found = WaitForWindows(d, "harness probe", 1, 3000);
  ASSERT_EQ(found, std::vector<Window>{win});
  ASSERT_TRUE(WaitForMapped(d, win, 3000));
  // Rect takes right and bottom edges, not sizes: 50 + 100 and 40 + 80.
  EXPECT_EQ(WindowScreenRect(d, win), Rect(50, 40, 150, 120));
  EXPECT_EQ(ShapeRectangles(d, win, ShapeBounding), (std::vector<TRect>{Rect(0, 0, 100, 40), Rect(0, 40, 50, 80)}));
  EXPECT_EQ(ShapeRectangles(d, win, ShapeInput), std::vector<TRect>{Rect(10, 10, 30, 30)});
  EXPECT_EQ(WindowProperty(d, win, "WM_NAME"), "harness probe");
  EXPECT_EQ(WindowProperty(d, win, "_NET_WM_NAME"), "");
  EXPECT_EQ(WindowProperty(d, win, "_NO_SUCH_PROPERTY_HERE"), "");
  EXPECT_EQ(WindowCardinals(d, win, "_NET_WM_PID"), std::vector<long>{4242});

  // Red where the shape has the window, the black root where it cut it away.
  const std::vector<uint32_t> pixels = GrabScreen(d, Rect(50, 40, 150, 120));
  ASSERT_EQ(pixels.size(), 100u * 80u);
  auto at = [&](int x, int y) { return pixels[static_cast<size_t>(y) * 100 + x]; };
  EXPECT_EQ(at(10, 10), 0xFFFF0000u);
  // The edges of the L are probed: (99, 39) is the last pixel of the top half and (50, 40) the
  // first one cut away.
  EXPECT_EQ(at(99, 39), 0xFFFF0000u);
  EXPECT_EQ(at(25, 60), 0xFFFF0000u);
  EXPECT_EQ(at(75, 60), 0xFF000000u);
  EXPECT_EQ(at(50, 40), 0xFF000000u);

  int w = 0, h = 0;
  const std::vector<uint32_t> own = GrabWindow(d, win, w, h);
  EXPECT_EQ(w, 100);
  EXPECT_EQ(h, 80);
  ASSERT_EQ(own.size(), 100u * 80u);
  EXPECT_EQ(own[5 * 100 + 5], 0xFFFF0000u);

  // The picture written is the one read back.
  const std::string path = server.Home() + "/grab.png";
  ASSERT_TRUE(SavePng(path, pixels, 100, 80));
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  TPngImage png;
  png.LoadFromBytes(bytes.data(), bytes.size());
  ASSERT_EQ(png.Width(), 100);
  ASSERT_EQ(png.Height(), 80);
  // Three bytes a pixel: pixel 10 starts at byte 30 and its red is byte 32.
  EXPECT_EQ(png.Scanline(10)[10 * 3 + 2], 0xFF);  // red, in blue-green-red order
  EXPECT_EQ(png.Scanline(60)[75 * 3 + 2], 0x00);
  EXPECT_EQ(png.AlphaScanline(60)[75], 0xFF);
  // 8000 pixels cannot fill 100 by 81, so the call has to report failure.
  EXPECT_FALSE(SavePng(path, pixels, 100, 81));

  // A window that went away is simply not there any more.
  XDestroyWindow(d, win);
  XSync(d, False);
  EXPECT_TRUE(WaitForUnmapped(d, win, 1000));
  // Xlib's default error handler ends the program on a request for a destroyed window, so these
  // helpers have to cope with the error and return something empty.
  EXPECT_TRUE(WindowScreenRect(d, win).IsEmpty());
  EXPECT_TRUE(ShapeRectangles(d, win, ShapeBounding).empty());
  EXPECT_EQ(WindowProperty(d, win, "WM_NAME"), "");
  // Starting at -1 shows that the width is reset even when the grab fails.
  int gw = -1, gh = -1;
  EXPECT_TRUE(GrabWindow(d, win, gw, gh).empty());
  EXPECT_EQ(gw, 0);
  EXPECT_TRUE(WaitForWindows(d, "harness probe", 1, 100).empty());
}

TEST(X11Harness, CompositorOwnsItsSelectionAndArgbWindowsKeepTheirAlpha) {
  XTestServer server({.compositor = true});
  Connection c = Open(server);
  ASSERT_TRUE(c);
  Display* d = c.get();
  // A compositing manager announces itself by owning this selection; S0 stands for screen 0.
  EXPECT_NE(XGetSelectionOwner(d, XInternAtom(d, "_NET_WM_CM_S0", False)), static_cast<Window>(None));
  XVisualInfo info{};
  ASSERT_TRUE(XMatchVisualInfo(d, DefaultScreen(d), 32, TrueColor, &info));
  XSetWindowAttributes a{};
  // The 32-bit visual differs from the root's, so colormap and border pixel must be given:
  // inheriting them from the parent makes XCreateWindow fail with BadMatch.
  a.colormap = XCreateColormap(d, DefaultRootWindow(d), info.visual, AllocNone);
  a.background_pixel = 0x80400000;  // half-transparent dark red, premultiplied
  a.border_pixel = 0;
  const Window win = XCreateWindow(d, DefaultRootWindow(d), 20, 20, 40, 30, 0, 32, InputOutput, info.visual,
                                   CWColormap | CWBackPixel | CWBorderPixel, &a);
  XStoreName(d, win, "argb probe");
  XMapWindow(d, win);
  XSync(d, False);
  ASSERT_EQ(WaitForWindows(d, "argb probe", 1, 3000).size(), 1u);
  ASSERT_TRUE(WaitForMapped(d, win, 3000));
  int w = 0, h = 0;
  const std::vector<uint32_t> own = GrabWindow(d, win, w, h);
  ASSERT_EQ(own.size(), 40u * 30u);
  EXPECT_EQ(own[0], 0x80400000u);
  // On screen the compositor blends it (premultiplied) over what lies beside it.
  uint32_t backdrop = 0, blended = 0;
  auto expected = [&] {
    uint32_t out = 0xFF000000u;
    for (int shift : {16, 8, 0}) {
      const uint32_t src = (0x80400000u >> shift) & 0xFF, under = (backdrop >> shift) & 0xFF;
      // Source plus the backdrop's share of 127 in 255, rounded to nearest. Red is 64 in the
      // window, so over a red of 100 it gives 64 + 50 = 114.
      out |= std::min<uint32_t>(255, src + (under * (255 - 0x80) + 127) / 255) << shift;
    }
    return out;
  };
  // One step of difference per channel is allowed for the compositor's own rounding; alpha is not
  // compared.
  auto close = [](uint32_t x, uint32_t y) {
    for (int shift : {16, 8, 0})
      if (std::abs(static_cast<int>((x >> shift) & 0xFF) - static_cast<int>((y >> shift) & 0xFF)) > 1) return false;
    return true;
  };
  // The compositor repaints in its own time, so both pixels are sampled anew until they agree.
  EXPECT_TRUE(WaitUntil(
      [&] {
        const std::vector<uint32_t> beside = GrabScreen(d, Rect(5, 5, 6, 6));
        const std::vector<uint32_t> over = GrabScreen(d, Rect(30, 30, 31, 31));
        if (beside.size() != 1 || over.size() != 1) return false;
        backdrop = beside[0];
        blended = over[0];
        return close(blended, expected());
      },
      3000))
      << std::hex << blended << " over " << backdrop;
}

TEST(X11Harness, WindowManagerFramesAClientThatIsStillFoundByName) {
  XTestServer server({.windowManager = true});
  Connection c = Open(server);
  ASSERT_TRUE(c);
  Display* d = c.get();
  EXPECT_NE(XGetSelectionOwner(d, XInternAtom(d, "WM_S0", False)), static_cast<Window>(None));
  const Window win = MakeWindow(d, "framed probe", 100, 100, 120, 90, 0x0000FF);
  Window parent = DefaultRootWindow(d);
  // The manager reparents the client into a frame after the map request, so the parent stops being
  // the root some time later.
  ASSERT_TRUE(WaitUntil(
      [&] {
        Window root = 0, *children = nullptr;
        unsigned n = 0;
        XQueryTree(d, win, &root, &parent, &children, &n);
        if (children) XFree(children);
        return parent != root;
      },
      5000));
  EXPECT_EQ(WaitForWindows(d, "framed probe", 1, 3000), std::vector<Window>{win});
  ASSERT_TRUE(WaitForMapped(d, win, 3000));
  EXPECT_TRUE(WaitUntil([&] { return WindowCardinals(d, win, "_NET_FRAME_EXTENTS").size() == 4; }, 3000));
  const TRect r = WindowScreenRect(d, win);
  EXPECT_EQ(r.Width(), 120);
  EXPECT_EQ(r.Height(), 90);
  // What is seen there is the client's blue, wherever the manager placed it.
  const std::vector<uint32_t> pixels = GrabScreen(d, Rect(r.Left + 60, r.Top + 45, r.Left + 61, r.Top + 46));
  ASSERT_EQ(pixels.size(), 1u);
  EXPECT_EQ(pixels[0], 0xFF0000FFu);
}

TEST(X11Harness, KillServerMakesConnectionsFail) {
  XTestServer server;
  const std::string name = server.DisplayName();
  {
    // The inner scope closes this connection before the server is killed, because Xlib ends the
    // process when a connection breaks under it.
    Connection before = Open(server);
    EXPECT_TRUE(before);
  }
  const pid_t pid = server.Processes().at(0);
  server.KillServer();
  EXPECT_FALSE(server.ServerRunning());
  EXPECT_TRUE(ProcessGone(pid));
  EXPECT_EQ(server.Connect(), nullptr);
  EXPECT_EQ(XOpenDisplay(name.c_str()), nullptr);
  server.KillServer();  // again: nothing left to do
}

TEST(X11Harness, EndingTheServerStopsEverythingAndRemovesItsHome) {
  std::vector<pid_t> pids;
  std::string name, home;
  {
    XTestServer server({.windowManager = true, .compositor = true, .sessionBus = true});
    pids = server.Processes();
    name = server.DisplayName();
    home = server.Home();
    // The X server, window manager, compositor and session bus.
    EXPECT_EQ(pids.size(), 4u);
    EXPECT_TRUE(std::filesystem::exists(home));
  }
  for (pid_t pid : pids) EXPECT_TRUE(ProcessGone(pid)) << pid;
  EXPECT_FALSE(std::filesystem::exists(home));
  // The number is free again: its lock is gone or, with tests in parallel, another server's.
  std::ifstream lock("/tmp/.X" + name.substr(1) + "-lock");
  long owner = 0;
  // The lock file holds its server's process id as text. For display :7 it is /tmp/.X7-lock; if
  // the file is absent the read fails and the check is skipped.
  if (lock >> owner) {
    EXPECT_NE(owner, static_cast<long>(pids.at(0)));
  }
}

TEST(X11Harness, SessionBusAnswersProgramsStartedWithTheEnvironment) {
  XTestServer server({.sessionBus = true});
  ASSERT_FALSE(server.BusAddress().empty());
  const std::vector<std::string> getId = {"--session", "--print-reply", "--dest=org.freedesktop.DBus",
                                          "/org/freedesktop/DBus", "org.freedesktop.DBus.GetId"};
  ChildProgram ask("dbus-send", getId, server.Environment(), "");
  EXPECT_EQ(ask.ExitCode(10000), 0) << ask.Stderr();
  EXPECT_NE(ask.Stdout().find("string"), std::string::npos);

  // Without a bus of its own the program gets none, not the user's.
  XTestServer busless;
  ChildProgram none("dbus-send", getId, busless.Environment(), "");
  EXPECT_NE(none.ExitCode(10000), 0);
}

TEST(X11Harness, ChildProgramReportsExitCodeOutputAndSignals) {
  const std::string cwd = std::filesystem::temp_directory_path().string();
  {
    ChildProgram sh("/bin/sh", {"-c", "echo out; echo err >&2; pwd; exit 3"}, {"PATH=/usr/bin:/bin"}, cwd);
    EXPECT_EQ(sh.ExitCode(10000), 3);
    EXPECT_FALSE(sh.Running());
    // The shell gets no PWD variable and so prints the resolved folder, which differs from cwd if
    // a symbolic link is on the way.
    EXPECT_EQ(sh.Stdout(), "out\n" + std::filesystem::canonical(cwd).string() + "\n");
    EXPECT_EQ(sh.Stderr(), "err\n");
    EXPECT_EQ(sh.TermSignal(), 0);
  }
  {
    // The environment given is the whole environment.
    ChildProgram env("env", {}, {"ONLY=this"}, "");
    EXPECT_EQ(env.ExitCode(10000), 0);
    EXPECT_EQ(env.Stdout(), "ONLY=this\n");
  }
  {
    ChildProgram sleeper("sleep", {"30"}, {}, "");
    EXPECT_TRUE(sleeper.Running());
    sleeper.Signal(SIGTERM);
    // Death by a signal is reported as a shell does: 128 + 15 = 143 for SIGTERM.
    EXPECT_EQ(sleeper.ExitCode(10000), 128 + SIGTERM);
    EXPECT_EQ(sleeper.TermSignal(), SIGTERM);
  }
  pid_t pid = 0;
  {
    // Past its time the program is killed.
    ChildProgram sleeper("sleep", {"30"}, {}, "");
    pid = sleeper.Pid();
    // -1 stands for a program that did not end by itself in time. On return it has been killed and
    // reaped, which ProcessGone checks.
    EXPECT_EQ(sleeper.ExitCode(100), -1);
    EXPECT_FALSE(sleeper.Running());
    EXPECT_TRUE(ProcessGone(pid));
  }
  pid_t grandchild = 0;
  {
    // A program left running ends with the object, and so does a child of its own.
    ChildProgram parent("/bin/sh", {"-c", "sleep 30 & echo $!; wait"}, {"PATH=/usr/bin:/bin"}, "");
    // The newline is awaited so that stoi does not read half a number.
    ASSERT_TRUE(WaitUntil([&] { return parent.Stdout().find('\n') != std::string::npos; }, 5000));
    grandchild = std::stoi(parent.Stdout());
    pid = parent.Pid();
    EXPECT_FALSE(ProcessEnded(grandchild));
  }
  EXPECT_TRUE(ProcessGone(pid));
  // The grandchild is reaped by its new parent and not by the harness, so it may stay a zombie for
  // a while; hence ProcessEnded and the wait.
  EXPECT_TRUE(WaitUntil([&] { return ProcessEnded(grandchild); }, 3000));
  {
    // Descriptors the test holds open do not leak into the program.
    const int leaky = fcntl(STDERR_FILENO, F_DUPFD, 200);
    ASSERT_GE(leaky, 200);
    ChildProgram fds("/bin/sh", {"-c", "for f in /proc/$$/fd/*; do echo ${f##*/}; done"}, {"PATH=/usr/bin:/bin"}, "");
    EXPECT_EQ(fds.ExitCode(10000), 0);
    close(leaky);
    // With a newline on both sides a number matches as a whole line: 200 is not found in 2001.
    const std::string listed = "\n" + fds.Stdout();
    EXPECT_EQ(listed.find("\n0\n1\n2\n"), 0u) << listed;
    EXPECT_EQ(listed.find("\n" + std::to_string(leaky) + "\n"), std::string::npos) << listed;
  }
  EXPECT_THROW(ChildProgram("no-such-program-anywhere", {}, {}, ""), std::runtime_error);
  EXPECT_THROW(ChildProgram("/bin/sh", {}, {}, "/no/such/folder"), std::runtime_error);
}

TEST(X11Harness, PointerAndKeysReachTheWindowUnderThem) {
  XTestServer server;
  Connection c = Open(server);
  ASSERT_TRUE(c);
  Display* d = c.get();
  const long events = ButtonPressMask | ButtonReleaseMask | PointerMotionMask | KeyPressMask | ExposureMask;
  const Window win = MakeWindow(d, "input probe", 100, 100, 200, 150, 0xFFFFFF, events);
  ASSERT_TRUE(WaitForMapped(d, win, 3000));
  // Without a window manager nothing else gives the window the focus. The call fails on a window
  // that is not viewable, so it follows WaitForMapped.
  XSetInputFocus(d, win, RevertToParent, CurrentTime);
  XSync(d, False);

  XEvent e{};
  Click(d, 150, 160, 3);
  ASSERT_TRUE(NextEvent(d, win, ButtonPress, &e));
  EXPECT_EQ(e.xbutton.button, 3u);
  // Click takes screen coordinates while the event carries the window's: 150 - 100 = 50 and 160 -
  // 100 = 60.
  EXPECT_EQ(e.xbutton.x, 50);
  EXPECT_EQ(e.xbutton.y, 60);
  ASSERT_TRUE(NextEvent(d, win, ButtonRelease, &e));

  Drag(d, 110, 110, 210, 160, 5);
  ASSERT_TRUE(NextEvent(d, win, ButtonPress, &e));
  EXPECT_EQ(e.xbutton.x, 10);
  // Motion on the way to the starting point was dropped while waiting for the press, so this one
  // belongs to the drag and has button 1 down.
  ASSERT_TRUE(NextEvent(d, win, MotionNotify, &e));
  EXPECT_TRUE(e.xmotion.state & Button1Mask);
  ASSERT_TRUE(NextEvent(d, win, ButtonRelease, &e));
  EXPECT_EQ(e.xbutton.x, 110);
  EXPECT_EQ(e.xbutton.y, 60);

  struct KeyCase {
    const char* name;
    KeySym expected;
    bool shift;
  };
  for (const KeyCase& k : {KeyCase{"Return", XK_Return, false}, KeyCase{"Escape", XK_Escape, false},
                           KeyCase{"a", XK_a, false}, KeyCase{"A", XK_A, true}}) {
    KeyTap(d, k.name);
    char text[8];
    KeySym sym = NoSymbol;
    // Shift's own press comes first.
    do {
      // Also ends the loop when no key arrives, as a failed ASSERT_TRUE leaves the test.
      ASSERT_TRUE(NextEvent(d, win, KeyPress, &e)) << k.name;
      // XLookupString applies the modifiers in the event, so the same key gives XK_a or, with
      // Shift, XK_A.
      XLookupString(&e.xkey, text, sizeof text, &sym, nullptr);
    } while (IsModifierKey(sym));
    EXPECT_EQ(sym, k.expected) << k.name;
    EXPECT_EQ((e.xkey.state & ShiftMask) != 0, k.shift) << k.name;
  }
  EXPECT_THROW(KeyTap(d, "NoSuchKeysymAtAll"), std::invalid_argument);
}
