// Start-ups that cannot go on: a launcher whose settings, image pack, font entry, layout or base
// address is wrong ends as its player would be told (a box or none, and the exit code), and a
// picture missing from the pack leaves a window that only closes.

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "WindowFixture.h"

// Last: its macros (None, Bool, Status) clash with the names above.
#include <X11/Xlib.h>

namespace launcher_e2e {
namespace {

using WindowFailure = LauncherE2E;

constexpr int kSettingsId = 64832;

void Erase(std::vector<ResourceItem>& items, int type, int id) {
  std::erase_if(items, [&](const ResourceItem& item) { return item.typeId == type && item.id == id; });
}

ResourceItem* Find(std::vector<ResourceItem>& items, int type, int id, const std::u16string& name = {}) {
  for (ResourceItem& item : items)
    if (item.typeId == type && (name.empty() ? item.id == id : item.name == name)) return &item;
  return nullptr;
}

TEST_F(WindowFailure, StartUpThatCannotGoOnEndsTheProcess) {
  Publish({{"system\\game.bin", "game"}});
  struct Case {
    const char* what;
    std::function<void()> change;
    const char* box;    // the caption of the one box shown first, "" for none
    int exitCode;
    bool windowFirst;   // the background window is shown before the failure
  };
  const Case cases[] = {
      // The settings' own box, before any window.
      {"no settings block",
       [this] { EditResources([](auto& items) { Erase(items, RT_RCDATA_ID, kSettingsId); }); }, "Error", 1,
       false},
      {"no image pack", [this] { EditResources([](auto& items) { Erase(items, RT_RCDATA_ID, 1); }); },
       "", 1, false},
      {"image pack failing its digest",
       [this] {
         EditResources([](auto& items) {
           ResourceItem* pack = Find(items, RT_RCDATA_ID, 1);
           ASSERT_NE(pack, nullptr);
           pack->data[pack->data.size() / 2] ^= 0x40;
         });
       },
       "", 1, false},
      {"font entry without a bar",
       [this] { ReplaceText({0, 100}, u"LIBERATIONSERIF_BOLD Liberation Serif"); }, "FindResource", 1,
       true},
      {"font entry naming no font", [this] { ReplaceText({0, 100}, u"TMAINFORM|Liberation Serif"); },
       "AddFontMemResourceEx", 1, true},
      {"base address without its final slash",
       [this] { Configure({.base = "http://127.0.0.1:1/drakmoor"}); }, "Error", 1, true},
      // The layout is read by the windows' constructor: the exception escapes the start-up, is
      // shown in the application's box (captioned with the program's name) and the entry returns.
      {"layout that does not parse",
       [this] {
         EditResources([](auto& items) {
           ResourceItem* layout = Find(items, RT_RCDATA_ID, -1, u"TMAINFORM");
           ASSERT_NE(layout, nullptr);
           layout->data.resize(layout->data.size() / 2);
         });
       },
       "drakmoor-launcher", 0, false},
  };
  const std::string desktopEntry = "Desktop/Drakmoor.desktop";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::copy_file(LAUNCHER_PROGRAM, Program(), fs::copy_options::overwrite_existing);
    Configure();
    c.change();
    Http().ClearRequests();
    Start({});
    if (*c.box) {
      const Window box = WaitForBox(c.box);
      ASSERT_NE(box, 0u) << Output();
      EXPECT_TRUE(Launcher().Running());
      EXPECT_EQ(WindowNamed("Drakmoor"), c.windowFirst);
      Answer(box);
    }
    EXPECT_EQ(ExitCode(), c.exitCode) << Output();
    if (!c.windowFirst) {
      EXPECT_EQ(MapsSeen(), *c.box ? 1 : 0) << "windows shown before the end";
    }
    EXPECT_FALSE(WindowNamed("Drakmoor"));
    EXPECT_TRUE(Http().Requests().empty());
    EXPECT_FALSE(fs::exists(App() / "system" / "game.bin"));
  }
}

// An exception in the working window's start-up (here the start button's up picture is missing
// from the pack) is shown, and the window comes up all the same with both buttons disabled as the
// layout has them and no pass: the start and full-check buttons do nothing, the close button ends.
TEST_F(WindowFailure, PictureMissingFromThePackLeavesAWindowWithoutAPass) {
  Publish({{"system\\game.bin", "#!/bin/sh\ntouch started\n"}});
  Configure();
  EditResources([](std::vector<ResourceItem>& items) {
    ResourceItem* pack = Find(items, RT_RCDATA_ID, 1);
    ASSERT_NE(pack, nullptr);
    pack->data = PackWithout(pack->data, 54);
  });
  Start({});
  const Window box = WaitForBox("drakmoor-launcher");
  ASSERT_NE(box, 0u) << Output();
  Answer(box);
  const WindowPair pair = WaitForPair();
  ASSERT_NE(pair.working, 0u);
  EXPECT_TRUE(ButtonsDisabled(pair));
  EXPECT_TRUE(BarEmpty(pair));

  Press(pair, Centre(kStartBtn));
  Press(pair, Centre(kFullCheckBtn));
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_TRUE(Launcher().Running());
  EXPECT_TRUE(Http().Requests().empty());
  EXPECT_FALSE(fs::exists(App() / "system" / "data.dat"));
  EXPECT_TRUE(ButtonsDisabled(pair));

  Press(pair, Centre(kCloseBtn));
  EXPECT_EQ(ExitCode(), 0) << Output();
}

}  // namespace
}  // namespace launcher_e2e
