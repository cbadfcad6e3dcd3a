// The real launcher under a private X server with a window manager, in a folder of its own with
// the batch interpreter beside it, pointed at the loopback update server by its settings block.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "server/FileListBuilder.h"
#include "server/Fixtures.h"
#include "server/TestServer.h"
#include "xsupport/ChildProgram.h"
#include "xsupport/XReadback.h"
#include "xsupport/XTestServer.h"

// Last: its macros (None, Bool) clash with the names above.
#include <X11/Xlib.h>

namespace fs = std::filesystem;

extern char** environ;

namespace {

const char* const kGamePath = "system\\game.bin";

class LauncherSmoke : public ::testing::Test {
protected:
  LauncherSmoke() {
    char pattern[] = "/tmp/launcher_smoke.XXXXXX";
    root_ = mkdtemp(pattern);
    fs::create_directories(root_ / "srv");
    fs::create_directories(App());
    fs::copy_file(LAUNCHER_PROGRAM, Launcher());
    fs::copy_file(CMD_PROGRAM, App() / "cmd");
  }
  ~LauncherSmoke() override {
    if (display_) XCloseDisplay(display_);
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  fs::path App() const { return root_ / "Drakmoor"; }
  fs::path Launcher() const { return App() / "drakmoor-launcher"; }

  // Publishes the game files and gives the launcher copy a settings block naming the server.
  void Publish(const std::string& gameContent) {
    FileListBuilder list;
    list.Add(PublishFile(root_ / "srv", kGamePath, gameContent, 1.0));
    list.Add(PublishFile(root_ / "srv", "system\\data.pak", std::string(200000, 'd'), 1.0));
    list.WriteTo(root_ / "srv");
    http_ = std::make_unique<TestServer>(root_ / "srv");
    std::ofstream(root_ / "values.txt") << "first text =\n"
                                        << "base address = " << http_->BaseUrl() << "\n"
                                        << "shortcut name = Drakmoor\n"
                                        << "shortcut flag = 0\n"
                                        << "second flag = 0\n"
                                        << "game path = " << kGamePath << "\n";
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    ChildProgram tool(SETTINGSBLOCK_TOOL, {"--replace", Launcher().string(), (root_ / "values.txt").string()}, env, "");
    ASSERT_EQ(tool.ExitCode(30000), 0) << tool.Stderr();
  }

  void Start(const XServerOptions& options) {
    x_ = std::make_unique<XTestServer>(options);
    display_ = x_->Connect();
    ASSERT_NE(display_, nullptr);
    launcher_ = std::make_unique<ChildProgram>(Launcher().string(), std::vector<std::string>{}, x_->Environment(),
                                               App().string());
  }

  fs::path root_;
  std::unique_ptr<TestServer> http_;
  std::unique_ptr<XTestServer> x_;
  Display* display_ = nullptr;
  std::unique_ptr<ChildProgram> launcher_;
};

TEST_F(LauncherSmoke, TwoWindowsAtOnePlaceThenTheCloseButtonEndsWithZero) {
  Publish("game");
  Start({.windowManager = true, .sessionBus = true});

  const std::vector<Window> windows = WaitForWindows(display_, "Drakmoor", 2, 20000);
  ASSERT_EQ(windows.size(), 2u) << launcher_->Stderr();
  for (Window w : windows) ASSERT_TRUE(WaitForMapped(display_, w, 10000));
  const TRect first = WindowScreenRect(display_, windows[0]);
  EXPECT_EQ(first, WindowScreenRect(display_, windows[1]));
  EXPECT_EQ(first.Width(), 900);
  EXPECT_EQ(first.Height(), 645);

  // The start-up pass fetches the game and records the list's timestamp.
  ASSERT_TRUE(WaitUntil([&] { return fs::exists(App() / "system" / "data.dat"); }, 30000)) << launcher_->Stderr();
  EXPECT_EQ(ReadFile(App() / "system" / "game.bin"), "game");
  EXPECT_TRUE(fs::exists(x_->Home() + "/Desktop/Drakmoor.desktop"));
  EXPECT_TRUE(fs::exists(App() / "drakmoor-launcher.png"));

  // Over the close button first, as a player's pointer would come to it.
  const int x = first.Left + 748 + 10;
  const int y = first.Top + 159 + 8;
  PointerMove(display_, x, y);
  usleep(200 * 1000);
  Click(display_, x, y);
  EXPECT_EQ(launcher_->ExitCode(10000), 0) << launcher_->Stderr();
}

// The start button, enabled once the pass has ended, starts the fetched game in the launcher's
// folder and ends the launcher normally.
TEST_F(LauncherSmoke, StartButtonStartsTheGameAndEnds) {
  Publish("#!/bin/sh\necho started > started.txt\n");
  Start({.windowManager = true});
  const std::vector<Window> windows = WaitForWindows(display_, "Drakmoor", 2, 20000);
  ASSERT_EQ(windows.size(), 2u) << launcher_->Stderr();
  ASSERT_TRUE(WaitUntil([&] { return fs::exists(App() / "system" / "data.dat"); }, 30000)) << launcher_->Stderr();
  const TRect place = WindowScreenRect(display_, windows[0]);
  const int x = place.Left + 575 + 106;
  const int y = place.Top + 469 + 26;
  PointerMove(display_, x, y);
  // The buttons are enabled right after "data.dat" is written; a click before that does nothing.
  for (int tries = 0; tries < 30 && launcher_->Running(); ++tries) {
    Click(display_, x, y);
    usleep(200 * 1000);
  }
  EXPECT_EQ(launcher_->ExitCode(10000), 0) << launcher_->Stderr();
  EXPECT_TRUE(WaitUntil([&] { return fs::exists(App() / "started.txt"); }, 10000));
}

// A close request (what the self-update script's taskkill sends) closes the main window: the
// program ends normally.
TEST_F(LauncherSmoke, CloseRequestEndsWithZero) {
  Publish("game");
  Start({});
  ASSERT_EQ(WaitForWindows(display_, "Drakmoor", 2, 20000).size(), 2u) << launcher_->Stderr();
  ASSERT_TRUE(WaitUntil([&] { return fs::exists(App() / "system" / "data.dat"); }, 30000)) << launcher_->Stderr();
  launcher_->Signal(SIGTERM);
  EXPECT_EQ(launcher_->ExitCode(10000), 0) << launcher_->Stderr();
}

// A game that runs cannot be opened for writing: the box captioned with the error code, then the
// process ends with exit code 0 before any pass.
TEST_F(LauncherSmoke, RunningGameShowsTheInUseBoxAndEnds) {
  Publish("game");
  fs::create_directories(App() / "system");
  fs::copy_file("/bin/sleep", App() / "system" / "game.bin");
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  ChildProgram game((App() / "system" / "game.bin").string(), {"60"}, env, App().string());
  // Running once the copy is the process's program.
  ASSERT_TRUE(WaitUntil(
      [&] {
        std::error_code error;
        return fs::read_symlink("/proc/" + std::to_string(game.Pid()) + "/exe", error) == App() / "system" / "game.bin";
      },
      5000));

  Start({.windowManager = true});
  const std::vector<Window> boxes = WaitForWindows(display_, "32", 1, 20000);
  ASSERT_EQ(boxes.size(), 1u) << launcher_->Stderr();
  ASSERT_TRUE(WaitForMapped(display_, boxes[0], 10000));
  XSetInputFocus(display_, boxes[0], RevertToPointerRoot, CurrentTime);
  XSync(display_, False);
  usleep(200 * 1000);
  KeyTap(display_, "Return");
  EXPECT_EQ(launcher_->ExitCode(10000), 0) << launcher_->Stderr();
  EXPECT_TRUE(http_->Requests().empty());
  EXPECT_FALSE(fs::exists(App() / "system" / "data.dat"));
}

}  // namespace
