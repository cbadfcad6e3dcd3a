#pragma once
// The real launcher program as a player meets it: a copy of the built program with the batch
// interpreter beside it in a game folder of its own, pointed at a loopback update server by its
// settings block, on a private X server, driven by pointer and keys and watched only from outside
// (windows, shapes, pixels, files, the desktop entry, dialogs and the exit code).

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/graphics/Rect.h"
#include "platform/os/Resources.h"
#include "server/TestServer.h"
#include "xsupport/ChildProgram.h"
#include "xsupport/XReadback.h"
#include "xsupport/XTestServer.h"

namespace launcher_e2e {

namespace fs = std::filesystem;

// Where the shipped layout puts what the tests press, drag and look at (window coordinates).
inline constexpr TRect kWindow = {0, 0, 900, 645};
inline constexpr TRect kCloseBtn = {748, 159, 748 + 21, 159 + 17};
inline constexpr TRect kMinBtn = {722, 159, 722 + 18, 159 + 17};
inline constexpr TRect kStartBtn = {575, 469, 575 + 212, 469 + 52};
inline constexpr TRect kFullCheckBtn = {773, 435, 773 + 31, 435 + 31};
inline constexpr TRect kTotalBar = {97, 481, 97 + 478, 481 + 28};
inline constexpr TRect kStatusLabel = {109, 507, 109 + 451, 507 + 18};
// A point of the background picture that no control of the working window covers.
inline constexpr TPoint kBackgroundOnly = {450, 300};

inline TPoint Centre(const TRect& r) { return {(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2}; }

// What the copy's settings block says; the base address defaults to the fixture's server.
struct LauncherSettings {
  std::string base{};
  std::string shortcutName = "Drakmoor";
  std::string shortcutFlag = "0";
  std::string gamePath = "system\\game.bin";
};

// A picture as 0xAARRGGBB rows, its colour not premultiplied.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> argb;
  std::uint32_t At(int x, int y) const { return argb[static_cast<size_t>(y) * width + x]; }
};

// The image pack's picture under key, read from this test program's own copy of the launcher's
// resources.
Picture PackPicture(int key);
// A picture resource of the launcher (RCDATA by name), as the layout refers to it.
Picture NamedPicture(const char16_t* name);
// The total bar as it shows when full: its bar picture, opaque, under its decoration.
Picture FullTotalBar();

// Pixels of `shown` (as GrabScreen gives them, the size of `picture`) that differ from the
// picture among those where both `picture` and `other` are opaque, differ from each other, and
// are not the working window's see-through white. `compared` gets how many pixels were looked at.
int Mismatches(const std::vector<std::uint32_t>& shown, const Picture& picture, const Picture& other, int* compared);

// An image pack (the resource's bytes) without the records of key, its digest made anew, so the
// pack still passes its check and only that picture is missing.
std::vector<std::uint8_t> PackWithout(const std::vector<std::uint8_t>& pack, int key);

// A port that takes connections and never answers them: a pass stays in its list request.
class SilentServer {
public:
  SilentServer();
  ~SilentServer();
  SilentServer(const SilentServer&) = delete;
  SilentServer& operator=(const SilentServer&) = delete;
  // 0 when no port could be had.
  int Port() const { return port_; }
  std::string Base() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

private:
  int fd_ = -1;
  int port_ = 0;
};

// The two windows of a running launcher and where they lie on the screen.
struct WindowPair {
  Window background = 0;  // the main window, with the per-pixel-alpha picture
  Window working = 0;     // the one with the controls, owned by the main window
  TRect place;            // the working window's screen rectangle
};

// Ends the whole test program when a test runs past its time, so a launcher or server that hangs
// cannot hold the run; the programs started end with it.
class Watchdog {
public:
  explicit Watchdog(std::chrono::seconds limit);
  ~Watchdog();
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

private:
  std::mutex mutex_;
  std::condition_variable done_;
  bool finished_ = false;
  std::thread thread_;
};

class LauncherE2E : public ::testing::Test {
protected:
  LauncherE2E();
  ~LauncherE2E() override;

  const fs::path& Root() const { return root_; }
  fs::path Srv() const { return root_ / "srv"; }
  // The launcher's folder, which is also the game folder; its name has a space in it.
  fs::path App() const { return root_ / "Drakmoor Games"; }
  fs::path Program() const { return App() / "drakmoor-launcher"; }

  // Publishes the files (list path with backslashes, content) and their list, and starts the
  // update server on it when it does not run yet.
  void Publish(const std::vector<std::pair<std::string, std::string>>& files, double timestamp = 1.0);
  TestServer& Http() { return *http_; }
  // Writes the settings block into the copy (tools/settingsblock --replace).
  void Configure(const LauncherSettings& settings = {});
  // Rewrites the copy's resources section with the items edited.
  void EditResources(const std::function<void(std::vector<ResourceItem>&)>& edit);
  // Runs a tool that rewrites the program on a copy of it, then puts the copy in its place.
  void EditCopyOfProgram(const std::function<void(const std::filesystem::path&)>& edit);
  // Gives string-table text id (all of them when several) the text.
  void ReplaceText(const std::vector<int>& ids, const std::u16string& text);

  // Starts an X server with these options, then the launcher in its folder with the server's
  // environment, changed by the entries of `extraEnv` ("KEY=VALUE" replaces KEY).
  void Start(const XServerOptions& options, const std::vector<std::string>& extraEnv = {});
  // The launcher's next run on the running X server (the first ended).
  void Restart(const std::vector<std::string>& extraEnv = {});
  Display* X() const { return display_; }
  XTestServer& Server() { return *x_; }
  ChildProgram& Launcher() { return *launcher_; }
  // The launcher's exit code, its error output on failure.
  int ExitCode(int timeoutMs = 10000) { return launcher_->ExitCode(timeoutMs); }
  std::string Output() { return launcher_ ? launcher_->Stdout() + launcher_->Stderr() : std::string(); }

  // Waits until both windows are mapped and returns them; fails the test when they do not come.
  WindowPair WaitForPair(int timeoutMs = 20000);
  // A dialog of the launcher titled `caption`, mapped; 0 when none came within the time.
  Window WaitForBox(const std::string& caption, int timeoutMs = 20000);
  // Answers a dialog with Return, as a player would after it took the focus.
  void Answer(Window box);
  // Whether a window with that name exists now.
  bool WindowNamed(const std::string& name);
  // How many top-level windows were mapped since the launcher started (without window manager).
  int MapsSeen();

  // Screen pixels of r (window coordinates of the pair's place).
  std::vector<std::uint32_t> ScreenPixels(const WindowPair& pair, const TRect& r);
  // Presses and releases at a person's pace (window coordinates of the pair's place).
  void Press(const WindowPair& pair, TPoint at);
  // Presses at `from`, moves the pointer by (dx, dy) in small steps and releases, slowly enough for
  // a window manager to take the move over.
  void DragBy(const WindowPair& pair, TPoint from, int dx, int dy);
  // Whether the button at r shows `picture` rather than `other`, waiting up to timeoutMs.
  bool Shows(const WindowPair& pair, const TRect& r, const Picture& picture, const Picture& other,
             int timeoutMs = 10000);
  // The start and full-check buttons both show their enabled pictures / both their disabled ones.
  bool ButtonsEnabled(const WindowPair& pair, int timeoutMs = 10000);
  bool ButtonsDisabled(const WindowPair& pair, int timeoutMs = 10000);
  // The total bar shows full / empty.
  bool BarFull(const WindowPair& pair, int timeoutMs = 10000);
  bool BarEmpty(const WindowPair& pair, int timeoutMs = 10000);
  // Waits until the pass wrote the game folder's "data.dat".
  bool WaitForStoredTimestamp(int timeoutMs = 30000);
  // The eight bytes a pass stores for a list timestamp.
  static std::string StoredTimestamp(double timestamp);
  // Files in the X server's home that neither the desktop folder nor the window manager holds: what
  // the launcher wrote there besides its desktop entry.
  std::vector<std::string> HomeFilesBesidesDesktop();
  // Every regular file below folder, relative to it, without those below `except`.
  static std::vector<std::string> FilesBelow(const fs::path& folder, const fs::path& except = {});

private:
  void launch(const std::vector<std::string>& extraEnv);

  // First, so it watches until everything else is gone.
  Watchdog watchdog_{std::chrono::seconds(50)};
  fs::path root_;
  std::unique_ptr<TestServer> http_;
  std::unique_ptr<XTestServer> x_;
  Display* display_ = nullptr;
  Display* watch_ = nullptr;  // root events since the launcher started
  int mapsSeen_ = 0;
  std::unique_ptr<ChildProgram> launcher_;
};

}  // namespace launcher_e2e
