// The desktop folder from the XDG user directories, as xdg-user-dirs writes and reads them.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "ShellTestSupport.h"
#include "os/ScratchDir.h"
#include "platform/os/SpecialFolders.h"

namespace {

// A home folder of the test's own, with no XDG_CONFIG_HOME, so ~/.config/user-dirs.dirs is read.
class ShellDesktopFolder : public ::testing::Test {
protected:
  std::string Home() const { return scratch_.path() + "/home"; }

  void WriteUserDirs(const std::string& content, const std::string& configFolder = {}) const {
    scratch_.write((configFolder.empty() ? "home/.config" : configFolder) + "/user-dirs.dirs", content);
  }

  // The folder the call names, or nullopt when it fails; the buffer must be terminated either way.
  std::optional<std::string> Desktop(bool create = false) const {
    char16_t buffer[MAX_PATH];
    std::fill(std::begin(buffer), std::end(buffer), u'#');
    const bool found = SHGetSpecialFolderPathW(nullptr, buffer, CSIDL_DESKTOPDIRECTORY, create);
    const String text(buffer, std::char_traits<char16_t>::length(buffer));
    if (!found) {
      EXPECT_EQ(text, u"");
      return std::nullopt;
    }
    return StringToUtf8(text);
  }

  ScratchDir scratch_;
  EnvironmentOverride home_{"HOME", scratch_.path() + "/home"};
  EnvironmentOverride config_{"XDG_CONFIG_HOME", std::nullopt};
};

TEST_F(ShellDesktopFolder, UserDirsLineIsReadAsTheShellReadsIt) {
  struct Case {
    std::string file;
    std::string folder;  // below the home folder
  };
  const Case cases[] = {
      {"XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n", "Schreibtisch"},
      {"# This file is written by xdg-user-dirs-update\n"
       "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n"
       "  XDG_DESKTOP_DIR=\"$HOME/Escritorio\"   # trailing comment\n"
       "XDG_MUSIC_DIR=\"$HOME/Musik\"\n",
       "Escritorio"},
      {"XDG_DESKTOP_DIR=\"$HOME/Área de trabalho\"\n", "Área de trabalho"},
      {"XDG_DESKTOP_DIR=\"$HOME/My \\\"Desk\\\" \\$top \\\\ \\x\"\n", "My \"Desk\" $top \\ \\x"},
      {"XDG_DESKTOP_DIR='$HOME'/Bureau\n", "Desktop"},
      {"XDG_DESKTOP_DIR=${HOME}/Pulpit\n", "Pulpit"},
      {"XDG_DESKTOP_DIR=$HOME/Work\\ Desk\n", "Work Desk"},
      {"XDG_DESKTOP_DIR=\"$HOME/first\"\nXDG_DESKTOP_DIR=\"$HOME/second\"\n", "second"},
      {"XDG_DESKTOP_DIR=\"$HOME/Trailing//\"\n", "Trailing"},
      // Lines xdg-user-dirs would not use: the folder falls back to ~/Desktop.
      {"XDG_DESKTOP_DIR=\"Relative\"\n", "Desktop"},
      {"XDG_DESKTOP_DIR=\"$XDG_OTHER/Desk\"\n", "Desktop"},
      {"XDG_DESKTOP_DIR=\"$HOMEWORK/Desk\"\n", "Desktop"},
      {"XDG_DESKTOP_DIR=\"$HOME/$(touch pwned)\"\n", "Desktop"},
      {"XDG_DESKTOP_DIR=\"$HOME/`touch pwned`\"\n", "Desktop"},
      {"XDG_DESKTOP_DIR=\"$HOME/unterminated\n", "Desktop"},
      {"#XDG_DESKTOP_DIR=\"$HOME/Commented\"\n", "Desktop"},
      {"XDG_DESKTOP_DIRS=\"$HOME/Other\"\n", "Desktop"},
      {"", "Desktop"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string expected = Home() + "/" + c.folder;
    std::filesystem::create_directories(expected);
    WriteUserDirs(c.file);
    EXPECT_EQ(Desktop(), expected);
  }
  // Nothing in the file was ever run.
  EXPECT_FALSE(std::filesystem::exists(scratch_.path() + "/pwned"));
  EXPECT_FALSE(std::filesystem::exists(Home() + "/pwned"));
}

TEST_F(ShellDesktopFolder, AbsoluteFolderAndHomeItself) {
  const std::string elsewhere = scratch_.path() + "/shared desk";
  std::filesystem::create_directories(elsewhere);
  std::filesystem::create_directories(Home());
  WriteUserDirs("XDG_DESKTOP_DIR=\"" + elsewhere + "/\"\n");
  EXPECT_EQ(Desktop(), elsewhere);
  // xdg-user-dirs writes plain $HOME for a folder it turned off: the desktop is the home itself.
  WriteUserDirs("XDG_DESKTOP_DIR=\"$HOME\"\n");
  EXPECT_EQ(Desktop(), Home());
  // Single quotes keep "$HOME" as a name.
  std::filesystem::create_directories(elsewhere + "/$HOME");
  WriteUserDirs("XDG_DESKTOP_DIR='" + elsewhere + "/$HOME'\n");
  EXPECT_EQ(Desktop(), elsewhere + "/$HOME");
}

TEST_F(ShellDesktopFolder, ConfigHomeIsWhereTheFileIs) {
  std::filesystem::create_directories(Home() + "/FromConfigHome");
  std::filesystem::create_directories(Home() + "/FromDotConfig");
  WriteUserDirs("XDG_DESKTOP_DIR=\"$HOME/FromDotConfig\"\n");
  WriteUserDirs("XDG_DESKTOP_DIR=\"$HOME/FromConfigHome\"\n", "config");
  {
    EnvironmentOverride config("XDG_CONFIG_HOME", scratch_.path() + "/config");
    EXPECT_EQ(Desktop(), Home() + "/FromConfigHome");
  }
  // A relative XDG_CONFIG_HOME is not a place: ~/.config is read.
  EnvironmentOverride config("XDG_CONFIG_HOME", "config");
  EXPECT_EQ(Desktop(), Home() + "/FromDotConfig");
}

TEST_F(ShellDesktopFolder, FolderMustExistUnlessMade) {
  WriteUserDirs("XDG_DESKTOP_DIR=\"$HOME/Not Yet\"\n");
  EXPECT_EQ(Desktop(), std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(Home() + "/Not Yet"));
  EXPECT_EQ(Desktop(true), Home() + "/Not Yet");
  EXPECT_TRUE(std::filesystem::is_directory(Home() + "/Not Yet"));
  // A file of that name is no folder.
  WriteUserDirs("XDG_DESKTOP_DIR=\"$HOME/plain file\"\n");
  scratch_.write("home/plain file", "x");
  EXPECT_EQ(Desktop(), std::nullopt);
  EXPECT_EQ(Desktop(true), std::nullopt);
}

TEST_F(ShellDesktopFolder, WithoutHomeOnlyAnAbsoluteLineNamesIt) {
  std::filesystem::create_directories(Home() + "/Desktop");
  {
    EnvironmentOverride home("HOME", std::nullopt);
    EXPECT_EQ(Desktop(), std::nullopt);
  }
  EnvironmentOverride home("HOME", "");
  EXPECT_EQ(Desktop(), std::nullopt);
  // $HOME lines cannot be expanded; an absolute one still names the folder.
  WriteUserDirs("XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n", "config");
  EnvironmentOverride config("XDG_CONFIG_HOME", scratch_.path() + "/config");
  EXPECT_EQ(Desktop(), std::nullopt);
  WriteUserDirs("XDG_DESKTOP_DIR=\"" + Home() + "/Desktop\"\n", "config");
  EXPECT_EQ(Desktop(), Home() + "/Desktop");
}

TEST_F(ShellDesktopFolder, PathMustFitTheBufferWithItsNul) {
  // Folders whose full path is exactly 260 and 261 characters long (the buffer holds 261 with NUL).
  const std::string base = Home() + "/";
  auto folderOfLength = [&](size_t length, char fill) {
    std::string path = base;
    while (path.size() < length) {
      const size_t part = std::min<size_t>(100, length - path.size());
      path += std::string(part, fill);
      if (path.size() < length) path += "/";
    }
    return path;
  };
  const std::string fits = folderOfLength(260, 'a');
  const std::string tooLong = folderOfLength(261, 'b');
  ASSERT_EQ(fits.size(), 260u);
  ASSERT_EQ(tooLong.size(), 261u);
  std::filesystem::create_directories(fits);
  std::filesystem::create_directories(tooLong);
  WriteUserDirs("XDG_DESKTOP_DIR=\"" + fits + "\"\n");
  EXPECT_EQ(Desktop(), fits);
  WriteUserDirs("XDG_DESKTOP_DIR=\"" + tooLong + "\"\n");
  EXPECT_EQ(Desktop(), std::nullopt);
  // Characters count, not bytes: 120 two-byte letters are more than 261 bytes, far fewer characters.
  const std::string wide = base + [] {
    std::string name;
    for (int i = 0; i < 120; ++i) name += "ä";
    return name;
  }();
  ASSERT_GT(wide.size(), 261u);
  std::filesystem::create_directories(wide);
  WriteUserDirs("XDG_DESKTOP_DIR=\"" + wide + "\"\n");
  EXPECT_EQ(Desktop(), wide);
}

TEST_F(ShellDesktopFolder, OnlyTheDesktopIsKnown) {
  std::filesystem::create_directories(Home() + "/Desktop");
  char16_t buffer[MAX_PATH] = u"untouched";
  EXPECT_FALSE(SHGetSpecialFolderPathW(nullptr, buffer, 0x05, false));
  EXPECT_EQ(buffer[0], u'\0');
  EXPECT_FALSE(SHGetSpecialFolderPathW(nullptr, nullptr, CSIDL_DESKTOPDIRECTORY, false));
}

}  // namespace
