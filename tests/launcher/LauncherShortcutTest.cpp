// The desktop shortcut: NAME.desktop in the user's desktop folder, pointing at the launcher, with the
// launcher's icon written beside it, and the cases that write nothing.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
#include <string>

#include "Units/Misc.h"
#include "platform/os/Resources.h"
#include "platform/os/ShellLink.h"
#include "platform/rtl/Exceptions.h"

namespace fs = std::filesystem;

namespace {

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Returns an empty string when the resource is missing. The explicit size keeps zero bytes inside
// the image, which a plain C string conversion would cut off.
std::string IconResource() {
  const HRSRC found = FindResourceW(HInstance, u"ICON", RT_RCDATA);
  if (!found) return {};
  return {static_cast<const char*>(LockResource(LoadResource(HInstance, found))), SizeofResource(HInstance, found)};
}

// A home of the test's own, its desktop the XDG default ($HOME/Desktop), and a launcher folder.
class LauncherShortcut : public ::testing::Test {
protected:
  // mkdtemp writes the unique name into its argument, so the pattern must be a writable array.
  // Both variables are saved before setenv replaces them, since afterwards the caller's values
  // could not be put back.
  LauncherShortcut() {
    char pattern[] = "/tmp/launcher_shortcut.XXXXXX";
    root_ = mkdtemp(pattern);
    fs::create_directories(Desktop());
    fs::create_directories(root_ / "config");
    fs::create_directories(App());
    WriteFile(Target(), "launcher");
    save("HOME", home_);
    save("XDG_CONFIG_HOME", config_);
    setenv("HOME", (root_ / "home").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
  }
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  ~LauncherShortcut() override {
    restore("HOME", home_);
    restore("XDG_CONFIG_HOME", config_);
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  fs::path Desktop() const { return root_ / "home" / "Desktop"; }
  // The space and the non-ASCII letter put every path through the UTF-8 conversion and the
  // escaping of the Exec line.
  fs::path App() const { return root_ / "Drakmoor Läufer"; }
  fs::path Target() const { return App() / "drakmoor-launcher"; }
  fs::path Icon() const { return App() / "drakmoor-launcher.png"; }
  static String S16(const fs::path& p) { return Utf8ToString(p.string()); }
  static void WriteFile(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }
  // The folder is passed with a trailing slash, which is why the Path line is expected to end in
  // one.
  void Create(const String& name, const fs::path& target) {
    Misc::CreateDesktopIcon(S16(target), name, S16(App()) + u"/", u"Play Drakmoor");
  }
  // is_empty throws when the folder does not exist, so this suits only tests that keep the desktop
  // folder.
  bool DesktopEmpty() const { return fs::is_empty(Desktop()); }

  fs::path root_;

private:
  // An unset variable leaves the optional empty, which tells restore to unset it again instead of
  // setting it to an empty text.
  static void save(const char* key, std::optional<std::string>& into) {
    if (const char* v = std::getenv(key)) into = v;
  }
  static void restore(const char* key, const std::optional<std::string>& value) {
    if (value)
      setenv(key, value->c_str(), 1);
    else
      unsetenv(key);
  }
  std::optional<std::string> home_, config_;
};

TEST_F(LauncherShortcut, WritesTheEntryAndTheIconBesideTheLauncher) {
  Create(u"Drakmoor Game", Target());
  const fs::path entry = Desktop() / "Drakmoor Game.desktop";
  ASSERT_TRUE(fs::exists(entry));
  const std::string text = ReadAll(entry);
  EXPECT_NE(text.find("Name=Drakmoor Game\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Comment=Play Drakmoor\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Exec=" + StringToUtf8(DesktopEntryExec(S16(Target()))) + "\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Path=" + App().string() + "/\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Icon=" + Icon().string() + "\n"), std::string::npos) << text;
  EXPECT_EQ(ReadAll(Icon()), IconResource());
  // Without this, a missing resource and an empty icon file would compare equal above.
  EXPECT_GT(IconResource().size(), 1000u);

  // The next start writes the same entry again, also over one the user changed.
  WriteFile(entry, "changed");
  Create(u"Drakmoor Game", Target());
  EXPECT_EQ(ReadAll(entry), text);
}

TEST_F(LauncherShortcut, IconIsRewrittenOnlyWhenItDiffers) {
  Create(u"Drakmoor", Target());
  struct stat before {};
  ASSERT_EQ(stat(Icon().c_str(), &before), 0);
  Create(u"Drakmoor", Target());
  struct stat same {};
  ASSERT_EQ(stat(Icon().c_str(), &same), 0);
  // A file replaced by a new one would normally show another inode number.
  EXPECT_EQ(same.st_ino, before.st_ino);  // left alone

  WriteFile(Icon(), "an old icon");
  Create(u"Drakmoor", Target());
  EXPECT_EQ(ReadAll(Icon()), IconResource());
  int files = 0;
  for (const auto& e : fs::directory_iterator(App())) files += e.is_regular_file();
  EXPECT_EQ(files, 2);  // the launcher and its icon: no new file left behind
}

TEST_F(LauncherShortcut, EmptyOrPathLikeNamesWriteNothing) {
  // The length 9 counts 4 letters, the zero character and 4 more letters; without it the string
  // would end at "Drak" and be a valid name.
  const String names[] = {u"", u"../Drakmoor", u"sub/Drakmoor", u"..\\Drakmoor", String(u"Drak\0moor", 9)};
  for (const String& name : names) {
    SCOPED_TRACE(StringToUtf8(name));
    Create(name, Target());
    EXPECT_TRUE(DesktopEmpty());
  }
  // Where "../Drakmoor" would land, one level above the desktop folder.
  EXPECT_FALSE(fs::exists(root_ / "home" / "Drakmoor.desktop"));
  EXPECT_FALSE(fs::exists(Icon()));  // nothing written at all
}

TEST_F(LauncherShortcut, NoDesktopFolderWritesNothing) {
  // Removes only an empty folder, which the desktop still is at this point.
  fs::remove(Desktop());
  Create(u"Drakmoor", Target());
  EXPECT_FALSE(fs::exists(Desktop()));
}

// An icon that cannot be written makes the icon location fail: the assertion leaves the routine
// before the entry is saved.
TEST_F(LauncherShortcut, IconThatCannotBeWrittenRaisesTheAssertion) {
  try {
    // The icon goes beside the target, and this target's folder was never created.
    Create(u"Drakmoor", root_ / "missing" / "drakmoor-launcher");
    FAIL() << "no exception";
  } catch (const EAssertionFailed& e) {
    // The whole message must match, but any line number is accepted, so edits to Misc.cpp do not
    // break the test.
    EXPECT_TRUE(std::regex_match(e.what(), std::regex(R"(Assertion failure \(Misc\.cpp, line [0-9]+\))"))) << e.what();
  }
  EXPECT_TRUE(DesktopEmpty());
}

}  // namespace
