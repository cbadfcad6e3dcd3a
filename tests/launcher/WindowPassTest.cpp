// The update pass as the window shows it: its end (full bar, both buttons enabled, the stored
// timestamp), the close button in the middle of it, the full check that repairs, the taskbar's
// progress, and servers that cannot be reached or refuse.

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <random>
#include <thread>

#include "WindowFixture.h"
#include "server/FileListBuilder.h"
#include "server/Fixtures.h"
#include "shell/SessionBus.h"

// Last: its macros (None, Bool, Status) clash with the names above.
#include <X11/Xlib.h>

namespace launcher_e2e {
namespace {

using WindowPass = LauncherE2E;

// Content that bzip2 cannot shrink, so its download takes a while.
std::string Noise(size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string out(size, '\0');
  for (char& c : out) c = static_cast<char>(random());
  return out;
}

// What the launcher fetched: the plain requests' paths and every name of the batches.
std::vector<std::string> Fetched(const TestServer& server) {
  std::vector<std::string> fetched;
  for (const RecordedRequest& r : server.Requests()) {
    if (r.path == "download.php")
      fetched.insert(fetched.end(), r.names.begin(), r.names.end());
    else
      fetched.push_back(r.path);
  }
  return fetched;
}

bool AnyContains(const std::vector<std::string>& items, const std::string& part) {
  for (const std::string& item : items)
    if (item.find(part) != std::string::npos) return true;
  return false;
}

// A port nothing listens on.
int ClosedPort() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

// The pass ends with the bar full and both buttons showing their enabled pictures: after fetching
// into an empty folder, after checking files that are there already, and quickly when the stored
// timestamp says nothing is newer.
TEST_F(WindowPass, EndsWithTheBarFullAndBothButtonsEnabled) {
  const std::string game = "game build 7";
  const std::string pack = Noise(300000, 1);
  Publish({{"system\\game.bin", game}, {"system\\data.pak", pack}}, 2.5);
  Configure();
  struct Case {
    const char* what;
    bool filesThere;
    bool timestampThere;
    XServerOptions options;
    bool fetches;  // and so stores the list's newest timestamp
  };
  const Case cases[] = {
      {"empty folder, openbox", false, false, {.windowManager = true}, true},
      {"files there, no stored timestamp", true, false, {}, false},
      {"files and timestamp there", true, true, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(App() / "system");
    if (c.filesThere) {
      WriteFile(App() / "system" / "game.bin", game);
      WriteFile(App() / "system" / "data.pak", pack);
    }
    if (c.timestampThere) WriteFile(App() / "system" / "data.dat", StoredTimestamp(2.5));
    Http().ClearRequests();
    const std::vector<std::string> before = FilesBelow(Root(), App());
    Start(c.options);
    const WindowPair pair = WaitForPair();
    ASSERT_NE(pair.working, 0u);

    ASSERT_TRUE(ButtonsEnabled(pair, 30000)) << Output();
    // Only the game folder and the desktop entry are written.
    EXPECT_EQ(FilesBelow(Root(), App()), before);
    EXPECT_EQ(HomeFilesBesidesDesktop(), std::vector<std::string>{});
    EXPECT_TRUE(BarFull(pair));
    // Only a pass that fetched something stores the newest timestamp of what it fetched.
    if (c.fetches || c.timestampThere)
      EXPECT_EQ(ReadFile(App() / "system" / "data.dat"), StoredTimestamp(2.5));
    else
      EXPECT_FALSE(fs::exists(App() / "system" / "data.dat"));
    EXPECT_EQ(ReadFile(App() / "system" / "game.bin"), game);
    EXPECT_TRUE(ReadFile(App() / "system" / "data.pak") == pack);
    const std::vector<std::string> fetched = Fetched(Http());
    EXPECT_EQ(AnyContains(fetched, "data.pak"), c.fetches);
    EXPECT_EQ(AnyContains(fetched, "game.bin"), c.fetches);
    EXPECT_EQ(fetched.front(), "files.xml");
    Launcher().Signal(SIGTERM);
    EXPECT_EQ(ExitCode(), 0) << Output();
  }
}

// The close button ends the process at once, whatever the pass is waiting for, without a word.
TEST_F(WindowPass, CloseInTheMiddleOfAPassEndsAtOnceWithZero) {
  SilentServer silent;
  ASSERT_NE(silent.Port(), 0);
  Configure({.base = silent.Base()});
  Start({.windowManager = true});
  const WindowPair pair = WaitForPair();
  ASSERT_NE(pair.working, 0u);
  // Still waiting for the list: both buttons disabled, the bar empty.
  ASSERT_TRUE(ButtonsDisabled(pair));
  EXPECT_TRUE(BarEmpty(pair));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_TRUE(Launcher().Running());

  const auto pressed = std::chrono::steady_clock::now();
  Press(pair, Centre(kCloseBtn));
  EXPECT_EQ(ExitCode(5000), 0) << Output();
  EXPECT_LT(std::chrono::steady_clock::now() - pressed, std::chrono::seconds(3));
  EXPECT_FALSE(WindowNamed("Unable to download..."));
  EXPECT_FALSE(fs::exists(App() / "system" / "data.dat"));
}

// A full check disables both buttons at once and replaces the pass; the first one here meets a
// list cut short (its box holds the pass, so the buttons can be seen disabled), the second finds
// the damaged file and fetches only that one again.
TEST_F(WindowPass, FullCheckDisablesTheButtonsAndRepairsADamagedFile) {
  const std::string game = "game build 7";
  const std::string pack = Noise(200000, 2);
  Publish({{"system\\game.bin", game}, {"system\\data.pak", pack}});
  Configure();
  Start({});
  const WindowPair pair = WaitForPair();
  ASSERT_NE(pair.working, 0u);
  ASSERT_TRUE(WaitForStoredTimestamp()) << Output();
  ASSERT_TRUE(ButtonsEnabled(pair));

  std::string damaged = pack;
  damaged[1000] = static_cast<char>(~damaged[1000]);
  WriteFile(App() / "system" / "data.pak", damaged);
  Http().ClearRequests();
  Http().SetNextFault("files.xml", Fault::CutAfter(10));
  Press(pair, Centre(kFullCheckBtn));
  const Window box = WaitForBox("Unable to download...");
  ASSERT_NE(box, 0u) << Output();
  EXPECT_TRUE(ButtonsDisabled(pair, 2000));
  Answer(box);
  ASSERT_TRUE(ButtonsEnabled(pair));
  EXPECT_TRUE(ReadFile(App() / "system" / "data.pak") == damaged);

  Http().ClearRequests();
  Press(pair, Centre(kFullCheckBtn));
  EXPECT_TRUE(WaitUntil([&] { return ReadFile(App() / "system" / "data.pak") == pack; }, 20000));
  EXPECT_TRUE(ButtonsEnabled(pair));
  const std::vector<std::string> fetched = Fetched(Http());
  EXPECT_TRUE(AnyContains(fetched, "data.pak"));
  EXPECT_FALSE(AnyContains(fetched, "game.bin"));
  EXPECT_EQ(ReadFile(App() / "system" / "game.bin"), game);
  Launcher().Signal(SIGTERM);
  EXPECT_EQ(ExitCode(), 0) << Output();
}

// The taskbar entry of the shortcut's desktop file: hidden at start-up, shown with the share done
// while the pass fetches, hidden again at its end. (The end applies the bar's new position and
// maximum together, so its last value is the new position over the old maximum: a hidden one.)
TEST_F(WindowPass, TaskbarShowsTheProgressOfThePass) {
  Publish({{"system\\game.bin", "game"}, {"system\\data.pak", Noise(4 << 20, 3)}});
  // Paced, so the pass lasts long enough for several values at 20 a second however fast the
  // machine is: 32 pieces, 25 ms apart, whichever way the file comes.
  for (const char* path : {"download.php", "system/data.pak.bz2"}) Http().SetFault(path, Fault::Trickle(128 << 10, 25));
  Configure();
  SessionBus bus(Root().string());
  ASSERT_FALSE(bus.Address().empty()) << "dbus-daemon did not start";
  ASSERT_TRUE(bus.Watch());
  Start({}, {"DBUS_SESSION_BUS_ADDRESS=" + bus.Address()});
  ASSERT_TRUE(WaitForStoredTimestamp()) << Output();

  const std::vector<LauncherEntrySignal>& signals =
      bus.CollectUntil([](const auto& got) { return got.size() >= 3 && got.back().visible == false; });
  ASSERT_GE(signals.size(), 3u);
  for (const LauncherEntrySignal& s : signals) EXPECT_EQ(s.application, "application://Drakmoor.desktop");
  EXPECT_EQ(signals.front().visible, false);
  int between = 0;
  double highest = 0;
  for (size_t i = 1; i + 1 < signals.size(); ++i) {
    EXPECT_EQ(signals[i].visible, true) << i;
    ASSERT_TRUE(signals[i].progress.has_value());
    EXPECT_GE(*signals[i].progress, 0.0);
    EXPECT_LE(*signals[i].progress, 1.0);
    between += *signals[i].progress > 0 && *signals[i].progress < 1;
    highest = std::max(highest, *signals[i].progress);
  }
  EXPECT_GE(between, 3);
  EXPECT_GT(highest, 0.9);
  EXPECT_EQ(signals.back().visible, false);
  Launcher().Signal(SIGTERM);
  EXPECT_EQ(ExitCode(), 0) << Output();
}

// A server that cannot be reached, is not trusted, refuses the list or sends one that names places
// outside the game folder: the box, the pass's end with the bar full and the buttons enabled,
// nothing stored, and nothing written outside the game folder and the desktop folder.
TEST_F(WindowPass, ServerThatFailsEndsThePassWithItsBox) {
  Publish({{"system\\game.bin", "game"}});
  std::unique_ptr<TestServer> https;
  // A list of one entry under that path, the game file's digest and size.
  auto listNaming = [](std::string path) {
    return FileListBuilder().Add({std::move(path), Md5Hex("game"), 40, 1.0}).Text();
  };
  std::string absolute = (Root() / "escaped-absolute.txt").string();
  std::replace(absolute.begin(), absolute.end(), '/', '\\');
  struct Case {
    const char* what;
    std::function<std::string()> prepare;  // sets the server up; the base address, "" for the usual one
    const char* box;
  };
  // The usual server, answering the list with the fault.
  auto listFault = [&](Fault fault) {
    return [this, fault] {
      Http().SetFault("files.xml", fault);
      return std::string();
    };
  };
  const Case cases[] = {
      {"nothing listens", [] { return "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/"; },
       "Unable to download..."},
      {"certificate not trusted",
       [&] {
         https = std::make_unique<TestServer>(Srv(), TestServer::Scheme::Https);
         return https->BaseUrl();
       },
       "Unable to download..."},
      {"list cut short", listFault(Fault::CutAfter(20)), "Unable to download..."},
      {"list refused", listFault(Fault::Reply(500, "<html><body>Internal error</body></html>")),
       "Error in XML file!"},
      {"list not found", listFault(Fault::Reply(404, "")), "Error in XML file!"},
      {"list naming the folder above", listFault(Fault::Body(listNaming("..\\escaped.txt"))), "Error in XML file!"},
      {"list naming an absolute path", listFault(Fault::Body(listNaming(absolute))), "Error in XML file!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Http().ClearFaults();
    Configure({.base = c.prepare()});
    const std::vector<std::string> before = FilesBelow(Root(), App());
    Start({});
    const WindowPair pair = WaitForPair();
    ASSERT_NE(pair.working, 0u);
    const Window box = WaitForBox(c.box);
    ASSERT_NE(box, 0u) << Output();
    Answer(box);
    EXPECT_TRUE(ButtonsEnabled(pair));
    EXPECT_TRUE(BarFull(pair));
    EXPECT_FALSE(fs::exists(App() / "system" / "data.dat"));
    EXPECT_FALSE(fs::exists(App() / "system" / "game.bin"));
    EXPECT_TRUE(Launcher().Running());

    EXPECT_EQ(FilesBelow(Root(), App()), before);
    EXPECT_EQ(HomeFilesBesidesDesktop(), std::vector<std::string>{});
    Press(pair, Centre(kCloseBtn));
    EXPECT_EQ(ExitCode(), 0) << Output();
  }
}

}  // namespace
}  // namespace launcher_e2e
