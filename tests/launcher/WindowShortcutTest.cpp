// The desktop entry the launcher writes at every start: its fields, the icon beside the launcher,
// the settings that ask for none, and a launcher that moved.

#include <signal.h>

#include <map>
#include <sstream>

#include "WindowFixture.h"
#include "server/Fixtures.h"

namespace launcher_e2e {
namespace {

using WindowShortcut = LauncherE2E;

// The "Key=Value" lines of a desktop entry's main group.
std::map<std::string, std::string> EntryFields(const fs::path& file) {
  std::map<std::string, std::string> fields;
  // The first line must be the group header. A mismatch is recorded as a failure, but the rest is
  // still parsed.
  std::istringstream in(ReadFile(file));
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "[Desktop Entry]");
  while (std::getline(in, line)) {
    // Splits at the first '=' only, so a value may hold more of them: "Exec=a=b" gives the key
    // "Exec" and the value "a=b". Lines without one are skipped, and a repeated key keeps its last
    // value.
    const size_t eq = line.find('=');
    if (eq != std::string::npos) fields[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return fields;
}

std::string IconResource() {
  const HRSRC found = FindResourceW(HInstance, u"ICON", RT_RCDATA);
  if (!found) return {};
  // The length is passed explicitly because image bytes may include zeros, which would end a plain
  // C string copy early.
  return std::string(static_cast<const char*>(LockResource(LoadResource(HInstance, found))),
                     SizeofResource(HInstance, found));
}

TEST_F(WindowShortcut, DesktopEntryPointsAtTheRunningLauncher) {
  Publish({{"system\\game.bin", "game"}});
  const fs::path desktop = fs::path("Desktop");
  struct Case {
    const char* what;
    std::string name, flag;
    bool written;
  };
  // Either setting alone is enough to suppress the entry: the flag "1" despite a name, or an empty
  // name despite the flag "0".
  const Case cases[] = {
      {"a name", "Drakmoor Online", "0", true},
      {"the flag set", "Drakmoor Online", "1", false},
      {"no name", "", "0", false},
  };
  bool first = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The launcher's folder is kept between cases, so an icon left by the first would fail the
    // check that the later ones write none.
    fs::remove(App() / "drakmoor-launcher.png");
    Configure({.shortcutName = c.name, .shortcutFlag = c.flag});
    if (first)
      Start({});
    else
      Restart();
    first = false;
    ASSERT_NE(WaitForPair().working, 0u);
    const fs::path entry = fs::path(Server().Home()) / desktop / (c.name + ".desktop");
    // Compares the folder's whole listing, so an entry under an unexpected name fails as well as a
    // missing one.
    EXPECT_EQ(FilesBelow(fs::path(Server().Home()) / desktop),
              c.written ? std::vector<std::string>{c.name + ".desktop"} : std::vector<std::string>{});
    EXPECT_EQ(fs::exists(App() / "drakmoor-launcher.png"), c.written);
    if (c.written) {
      const std::map<std::string, std::string> fields = EntryFields(entry);
      EXPECT_EQ(fields.at("Type"), "Application");
      EXPECT_EQ(fields.at("Name"), c.name);
      EXPECT_EQ(fields.at("Comment"), "Play Drakmoor");
      EXPECT_EQ(fields.at("Exec"), "\"" + Program().string() + "\"");
      EXPECT_EQ(fields.at("Path"), App().string() + "/");
      EXPECT_EQ(fields.at("Icon"), (App() / "drakmoor-launcher.png").string());
      EXPECT_TRUE(ReadFile(App() / "drakmoor-launcher.png") == IconResource());
      // The next case uses the same name and expects an empty desktop folder, so this entry must
      // not outlive its case.
      fs::remove(entry);
    }
    Launcher().Signal(SIGTERM);
    EXPECT_EQ(ExitCode(), 0) << Output();
  }
}

// The entry is written again at every start, so a launcher that was moved points the desktop at
// its new place.
TEST_F(WindowShortcut, MovedLauncherRewritesTheEntry) {
  Publish({{"system\\game.bin", "game"}});
  Configure();
  Start({});
  ASSERT_NE(WaitForPair().working, 0u);
  Launcher().Signal(SIGTERM);
  ASSERT_EQ(ExitCode(), 0) << Output();
  const fs::path entry = fs::path(Server().Home()) / "Desktop" / "Drakmoor.desktop";
  ASSERT_EQ(EntryFields(entry).at("Path"), App().string() + "/");

  const fs::path moved = Root() / "Moved Drakmoor";
  fs::rename(App(), moved);
  ChildProgram run((moved / "drakmoor-launcher").string(), {}, Server().Environment(), moved.string());
  // The entry of the first run is still on the desktop, so its mere existence would prove nothing;
  // the wait is for its Path to change. Indexing with [] yields an empty string while the key is
  // absent, so polling goes on where at() would throw.
  EXPECT_TRUE(WaitUntil([&] { return EntryFields(entry)["Path"] == moved.string() + "/"; }, 20000));
  const std::map<std::string, std::string> fields = EntryFields(entry);
  EXPECT_EQ(fields.at("Exec"), "\"" + (moved / "drakmoor-launcher").string() + "\"");
  EXPECT_EQ(fields.at("Icon"), (moved / "drakmoor-launcher.png").string());
  EXPECT_TRUE(fs::exists(moved / "drakmoor-launcher.png"));
  run.Signal(SIGTERM);
  EXPECT_EQ(run.ExitCode(10000), 0) << run.Stderr();
}

}  // namespace
}  // namespace launcher_e2e
