/*
 * Checks the texts and the font built into the test program's resources. LoadStr is compared id by
 * id with two expected lists, English from 0 and Russian from 100, and must give empty text
 * outside them. Entry 0 joins a resource name and a font's face name with a bar; the last test
 * follows that name to the embedded font and compares it with the installed file.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "ResourceFixture.h"

namespace {

// The window's texts as the launcher must show them, block by block.
const char* const english[18] = {
    "LIBERATIONSERIF_BOLD|Liberation Serif",
    "Checking files, please wait...",
    "Checking ",
    "Could not update files",
    "Downloading ",
    "Extracting ",
    "Download complete, You may start the game",
    "All files are up to date, You may start the game",
    "Downloading updates list",
    "Update Failed",
    "Loading...",
    "File Progress",
    "Total Progress",
    "Choose language:",
    "Password",
    "Remember me",
    ("FILE IN USE!\n\nYour game is running or file is being used by a different application. Please close the "
     "game first and try again!"),
    "Path is case-sensitive - try to correct it.",
};
// The font entry and entries 13 to 15 are the same English texts as in the other list.
const char* const russian[18] = {
    "LIBERATIONSERIF_BOLD|Liberation Serif",
    "Проверка Файлов",
    "Проверка ",
    "Невозможно проверить файлы",
    "Загружаем ",
    "Извлекаем ",
    "Вы можете начать игру",
    "Все файлы актуальны",
    "Загружаем апдейт лист",
    "Не удалось обновить",
    "Загрузка...",
    "Загрузка файлов",
    "Общий показатель",
    "Choose language:",
    "Password",
    "Remember me",
    ("Файл используется.\n\nВаша игра запущена или файл используется другим приложением. Пожалуйста, сначала "
     "закройте игру и попробуйте еще раз!"),
    "Путь чувствителен к регистру. Пожалуйста, попробуйте исправить это.",
};

TEST(StringTable, BothLanguageBlocksTextByText) {
  for (int i = 0; i < 18; ++i) {
    EXPECT_EQ(StringToUtf8(LoadStr(i)), english[i]) << "id " << i;
    // Both blocks share one order, a hundred apart: id 103 is the Russian text for id 3.
    EXPECT_EQ(StringToUtf8(LoadStr(100 + i)), russian[i]) << "id " << 100 + i;
  }
}

TEST(StringTable, EachBlockEndsAfterItsEighteenTexts) {
  // Ids 18 and 118 are the first past each block. An unused id gives empty text and does not
  // throw.
  EXPECT_EQ(LoadStr(18), u"");
  EXPECT_EQ(LoadStr(118), u"");
  EXPECT_EQ(LoadStr(200), u"");  // no third font entry
}

// The font entry names a resource that holds the whole font file, found whatever the case of the
// name in the entry.
TEST(StringTable, FontEntryNamesTheEmbeddedFont) {
  const String entry = LoadStr(0);
  const std::size_t bar = entry.find(u'|');
  ASSERT_NE(bar, String::npos);
  // The part before the bar, here 20 characters, is the resource's name; the part after it is
  // checked at the end.
  const HRSRC found = FindResourceW(HInstance, entry.substr(0, bar).c_str(), RT_RCDATA);
  ASSERT_NE(found, nullptr);
  const auto* data = static_cast<const char*>(LockResource(LoadResource(HInstance, found)));
  const std::string font(data, SizeofResource(HInstance, found));

  std::ifstream file("/usr/share/fonts/truetype/liberation2/LiberationSerif-Bold.ttf", std::ios::binary);
  // If the font file is not installed this stays empty and the comparison below fails.
  const std::string shipped((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // The length is passed because the text begins with a zero byte.
  EXPECT_EQ(font.substr(0, 4), std::string("\x00\x01\x00\x00", 4));  // TrueType outlines
  // Compared inside EXPECT_TRUE so that a mismatch does not print two whole font files.
  EXPECT_TRUE(font == shipped);
  EXPECT_EQ(entry.substr(bar + 1), u"Liberation Serif");
}

}  // namespace
