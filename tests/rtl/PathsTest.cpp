/*
 * Checks the functions that take paths apart and rebuild them. They work on the text alone and
 * accept both slash and backslash, since game paths use one and Linux paths the other. A drive
 * colon also ends the folder part.
 */
#include <gtest/gtest.h>

#include "platform/rtl/Paths.h"

TEST(Paths, SplitsAtBothSeparatorsAndTheDriveColon) {
  struct Case { const char16_t* path; const char16_t* filePath; const char16_t* name; const char16_t* dir; };
  // In each case the file path and the name together give back the whole path. The folder drops
  // one trailing separator, except where that would change a root or where another separator
  // stands before it.
  const Case cases[] = {
      {u"maps\\area01.map", u"maps\\", u"area01.map", u"maps"},
      {u"/opt/game/launcher", u"/opt/game/", u"launcher", u"/opt/game"},
      {u"a\\b/c.txt", u"a\\b/", u"c.txt", u"a\\b"},
      {u"a/b\\c.txt", u"a/b\\", u"c.txt", u"a/b"},
      {u"C:\\Games\\x.exe", u"C:\\Games\\", u"x.exe", u"C:\\Games"},
      {u"C:x.exe", u"C:", u"x.exe", u"C:"},
      {u"C:\\x.exe", u"C:\\", u"x.exe", u"C:\\"},  // a drive's root keeps its separator
      {u"/launcher", u"/", u"launcher", u"/"},
      {u"a\\\\b", u"a\\\\", u"b", u"a\\\\"},
      {u"name.txt", u"", u"name.txt", u""},
      {u"dir\\", u"dir\\", u"", u"dir"},
      {u"", u"", u"", u""},
  };
  for (const auto& c : cases) {
    const String path = c.path;
    EXPECT_EQ(ExtractFilePath(path), c.filePath) << StringToUtf8(path);
    EXPECT_EQ(ExtractFileName(path), c.name) << StringToUtf8(path);
    EXPECT_EQ(ExtractFileDir(path), c.dir) << StringToUtf8(path);
  }
}

TEST(Paths, IncludeTrailingPathDelimiterAddsOneOnlyWhenMissing) {
  // A slash is what gets added, but an existing backslash already counts as a delimiter.
  EXPECT_EQ(IncludeTrailingPathDelimiter(u"/opt/game"), u"/opt/game/");
  EXPECT_EQ(IncludeTrailingPathDelimiter(u"/opt/game/"), u"/opt/game/");
  EXPECT_EQ(IncludeTrailingPathDelimiter(u"game\\"), u"game\\");
}

// Only a dot after the last separator or colon counts, so "dir.d\file" has no extension and gets
// the new one appended.
TEST(Paths, ExtensionIsTheLastDotOfTheFileName) {
  struct Case { const char16_t* path; const char16_t* ext; const char16_t* changed; };
  const Case cases[] = {
      {u"launcher.exe", u".exe", u"launcher.new"},
      {u"data.tar.bz2", u".bz2", u"data.tar.new"},
      {u"dir.d\\file", u"", u"dir.d\\file.new"},  // a dot in a folder is no extension
      {u"dir.d/file", u"", u"dir.d/file.new"},
      {u"C:.x\\f", u"", u"C:.x\\f.new"},
      {u"file.", u".", u"file.new"},
      {u"noext", u"", u"noext.new"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ExtractFileExt(c.path), c.ext) << StringToUtf8(c.path);
    EXPECT_EQ(ChangeFileExt(c.path, u".new"), c.changed) << StringToUtf8(c.path);
  }
  // An empty extension removes the old one together with its dot.
  EXPECT_EQ(ChangeFileExt(u"a.txt", u""), u"a");
}
