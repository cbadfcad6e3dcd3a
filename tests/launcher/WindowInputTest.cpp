// A player's hands on the window: dragging it by its labels, bar or background, pressing its
// buttons (web pages, minimise) and starting the game, which ends the launcher.

#include <signal.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "WindowFixture.h"
#include "server/Fixtures.h"
#include "support/Sanitizers.h"

// Last: its macros (None, Bool, Status) clash with the names above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace launcher_e2e {
namespace {

using WindowInput = LauncherE2E;

std::vector<std::string> Lines(const fs::path& file) {
  std::vector<std::string> lines;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Both windows lie at `place` (the working window's rectangle).
bool PairAt(Display* x, const WindowPair& pair, const TRect& place) {
  return WaitUntil(
      [&] { return WindowScreenRect(x, pair.working) == place && WindowScreenRect(x, pair.background) == place; },
      5000);
}

// A drag on a drag area of the working window (a label, the total bar) or on the background
// moves both windows by the pointer's way; a drag that starts on an image button moves nothing.
TEST_F(WindowInput, DragsMoveBothWindowsTogether) {
  // The pass waits for its list all along: the buttons stay disabled, nothing is clicked.
  SilentServer silent;
  ASSERT_NE(silent.Port(), 0);
  Configure({.base = silent.Base()});
  struct Drag {
    const char* what;
    TPoint from;
    int dx, dy;
    bool moves;
  };
  const Drag drags[] = {
      {"status label", {kStatusLabel.Left + 200, kStatusLabel.Top + 9}, 120, 60, true},
      {"total bar", {kTotalBar.Left + 40, kTotalBar.Top + 14}, -50, 35, true},
      {"background", kBackgroundOnly, -200, -90, true},
      {"start button", Centre(kStartBtn), 80, 40, false},
  };
  for (const XServerOptions& options : {XServerOptions{}, XServerOptions{.windowManager = true}}) {
    SCOPED_TRACE(options.windowManager ? "openbox" : "no window manager");
    Start(options);
    WindowPair pair = WaitForPair();
    ASSERT_NE(pair.working, 0u);
    for (const Drag& d : drags) {
      SCOPED_TRACE(d.what);
      DragBy(pair, d.from, d.dx, d.dy);
      const TRect expected = d.moves ? pair.place.Offset(d.dx, d.dy) : pair.place;
      EXPECT_TRUE(PairAt(X(), pair, expected))
          << "working at " << WindowScreenRect(X(), pair.working).Left << "," << WindowScreenRect(X(), pair.working).Top
          << ", background at " << WindowScreenRect(X(), pair.background).Left << ","
          << WindowScreenRect(X(), pair.background).Top;
      pair.place = WindowScreenRect(X(), pair.working);
    }
    // Still the launcher's own pictures where the windows went.
    EXPECT_TRUE(ButtonsDisabled(pair));
    // The pass still waits for its list, and a closing window waits for its pass: the close
    // button, which ends the process at once, is the way out.
    Press(pair, Centre(kCloseBtn));
    EXPECT_EQ(ExitCode(), 0) << Output();
  }
}

// The link buttons hand their addresses to the desktop's opener (here a stand-in on PATH that
// notes what it was given); the launcher goes on.
TEST_F(WindowInput, LinkButtonsOpenTheirAddresses) {
  Publish({{"system\\game.bin", "game"}});
  Configure();
  const fs::path bin = Root() / "bin";
  fs::create_directories(bin);
  WriteFile(bin / "xdg-open", "#!/bin/sh\nprintf '%s|%s\\n' \"$#\" \"$1\" >> \"$0.log\"\n");
  fs::permissions(bin / "xdg-open", fs::perms::owner_all);
  const char* path = std::getenv("PATH");
  Start({.windowManager = true}, {"PATH=" + bin.string() + ":" + (path ? path : "/usr/bin:/bin")});
  const WindowPair pair = WaitForPair();
  ASSERT_NE(pair.working, 0u);
  ASSERT_TRUE(ButtonsEnabled(pair, 30000)) << Output();

  struct Link {
    const char* button;
    TRect bounds;
    const char* address;
  };
  const Link links[] = {
      {"WebsiteBtn", Bounds(335, 410, 25, 22), "https://drakmoor.example.com/"},
      {"AccountBtn", Bounds(377, 412, 20, 21), "https://drakmoor.example.com/ucp/?page=register"},
      {"ShopBtn", Bounds(502, 410, 27, 24), "https://drakmoor.example.com/ucp"},
      {"DiscordBtn", Bounds(547, 412, 27, 20), "https://chat.example.org/invite/drakmoor"},
  };
  std::vector<std::string> expected;
  for (const Link& link : links) {
    SCOPED_TRACE(link.button);
    Press(pair, Centre(link.bounds));
    expected.push_back(std::string("1|") + link.address);
    EXPECT_TRUE(WaitUntil([&] { return Lines(bin / "xdg-open.log").size() >= expected.size(); }, 5000));
  }
  EXPECT_EQ(Lines(bin / "xdg-open.log"), expected);
  EXPECT_TRUE(Launcher().Running());
  Press(pair, Centre(kCloseBtn));
  EXPECT_EQ(ExitCode(), 0) << Output();
}

// Minimising takes both windows off the screen; the taskbar's restore brings both back, at their
// place and painted.
TEST_F(WindowInput, MinimiseHidesBothWindowsAndRestoreBringsThemBack) {
  Publish({{"system\\game.bin", "game"}});
  Configure();
  Start({.windowManager = true});
  const WindowPair pair = WaitForPair();
  ASSERT_NE(pair.working, 0u);
  ASSERT_TRUE(ButtonsEnabled(pair, 30000)) << Output();

  Press(pair, Centre(kMinBtn));
  EXPECT_TRUE(WaitForUnmapped(X(), pair.background, 5000));
  EXPECT_TRUE(WaitForUnmapped(X(), pair.working, 5000));
  const std::vector<long> state = WindowCardinals(X(), pair.background, "WM_STATE");
  ASSERT_FALSE(state.empty());
  EXPECT_EQ(state[0], 3) << "iconic";

  // What a taskbar sends when its button is pressed.
  XEvent activate{};
  activate.xclient.type = ClientMessage;
  activate.xclient.window = pair.background;
  activate.xclient.message_type = XInternAtom(X(), "_NET_ACTIVE_WINDOW", False);
  activate.xclient.format = 32;
  activate.xclient.data.l[0] = 2;  // from a pager or taskbar
  activate.xclient.data.l[1] = CurrentTime;
  XSendEvent(X(), DefaultRootWindow(X()), False, SubstructureRedirectMask | SubstructureNotifyMask, &activate);
  XFlush(X());
  EXPECT_TRUE(WaitForMapped(X(), pair.background, 5000));
  EXPECT_TRUE(WaitForMapped(X(), pair.working, 5000));
  EXPECT_TRUE(PairAt(X(), pair, pair.place));
  EXPECT_TRUE(ButtonsEnabled(pair));
  EXPECT_TRUE(BarFull(pair));
  Press(pair, Centre(kCloseBtn));
  EXPECT_EQ(ExitCode(), 0) << Output();
}

// Play starts the game the pass fetched, as a program of its own without arguments, in the
// launcher's current folder, whatever spaces its path has; the launcher then ends normally.
TEST_F(WindowInput, PlayStartsTheGameAndEndsTheLauncher) {
  Publish({{"Game Files\\run game.bin", "#!/bin/sh\n{ echo \"$#\"; pwd; } > \"$(dirname \"$0\")/started.txt\"\n"}});
  Configure({.gamePath = "Game Files\\run game.bin"});
  Start({});
  const WindowPair pair = WaitForPair();
  ASSERT_NE(pair.working, 0u);
  ASSERT_TRUE(ButtonsEnabled(pair, 30000)) << Output();
  ASSERT_TRUE(fs::exists(App() / "Game Files" / "data.dat"));

  Press(pair, Centre(kStartBtn));
  EXPECT_EQ(ExitCode(), 0) << Output();
  EXPECT_FALSE(WindowNamed("Drakmoor"));
  ASSERT_TRUE(WaitUntil([&] { return fs::exists(App() / "Game Files" / "started.txt"); }, 5000));
  EXPECT_EQ(Lines(App() / "Game Files" / "started.txt"), (std::vector<std::string>{"0", App().string()}));
}

// A game path naming a file that the launcher has loaded itself (here the C library, which the
// launcher loads from its folder and which runs as a program too) starts nothing, and the launcher
// still ends. The dynamic loader's debug output, one file per process, tells what ran.
TEST_F(WindowInput, PlayOnALoadedModuleStartsNothing) {
#ifdef LAUNCHER_UNDER_ASAN
  GTEST_SKIP() << "under AddressSanitizer the leak check starts llvm-symbolizer as the launcher ends, and it "
                  "inherits LD_DEBUG, so the programs counted are not the launcher's own";
#endif
  std::string libc;
  {
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line) && libc.empty();)
      if (line.find("/libc.so.6") != std::string::npos) libc = line.substr(line.find('/'));
  }
  ASSERT_FALSE(libc.empty());
  Publish({{"docs\\readme.txt", "read me"}});
  struct Case {
    const char* what;
    const char* gamePath;
    bool starts;
  };
  const Case cases[] = {
      {"the launcher's own C library", "lib\\libc.so.6", false},
      {"a copy it has not loaded", "game\\libc.so.6", true},
  };
  bool first = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(App() / "lib");
    fs::remove_all(App() / "game");
    fs::remove_all(Root() / "ld");
    fs::create_directories(Root() / "ld");
    for (const char* folder : {"lib", "game"}) {
      fs::create_directories(App() / folder);
      fs::copy_file(libc, App() / folder / "libc.so.6");
    }
    Configure({.gamePath = c.gamePath});
    const std::vector<std::string> env{"LD_LIBRARY_PATH=" + (App() / "lib").string(), "LD_DEBUG=files",
                                       "LD_DEBUG_OUTPUT=" + (Root() / "ld" / "run").string()};
    if (first)
      Start({}, env);
    else
      Restart(env);
    first = false;
    const WindowPair pair = WaitForPair();
    ASSERT_NE(pair.working, 0u);
    ASSERT_TRUE(ButtonsEnabled(pair, 30000)) << Output();
    const std::string maps = ReadFile("/proc/" + std::to_string(Launcher().Pid()) + "/maps");
    ASSERT_NE(maps.find((App() / "lib" / "libc.so.6").string()), std::string::npos);

    Press(pair, Centre(kStartBtn));
    EXPECT_EQ(ExitCode(), 0) << Output();
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    const std::vector<std::string> runs = FilesBelow(Root() / "ld");
    EXPECT_EQ(runs.size(), c.starts ? 2u : 1u) << "processes that ran with the launcher's environment";
  }
}

}  // namespace
}  // namespace launcher_e2e
