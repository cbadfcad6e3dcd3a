/*
 * Checks the parsers for the text files that the resource tools read: a single value, the six-line
 * settings file and the resource manifest. The fixture writes small input files into a temporary
 * folder and hands their paths to the parsers, which must return exact values or throw an
 * Exception on malformed input.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "ResourceManifest.h"
#include "SettingsBlock.h"
#include "ToolFiles.h"
#include "platform/rtl/Exceptions.h"

namespace {

namespace fs = std::filesystem;

// A bare value loses its outer spaces, while quotes keep them and allow the escapes for a line
// break, a quote and a backslash.
TEST(ToolFormats, TextValuesBareOrQuoted) {
  const struct {
    const char* written;
    const char* text;
  } cases[] = {
      {"  plain value  ", "plain value"}, {"", ""},          {"\"\"", ""},
      {"\" 0\"", " 0"},                  {"\"a\\nb\"", "a\nb"}, {"\"q\\\"\\\\\"", "q\"\\"},
      {"\"Проверка \"", "Проверка "},
  };
  for (const auto& c : cases) EXPECT_EQ(StringToUtf8(ParseTextValue(c.written)), c.text) << c.written;
  // In turn: a quote never closed, text after the closing quote, and an unknown escape.
  for (const char* bad : {"\"open", "\"a\" b", "\"\\x\""}) EXPECT_THROW(ParseTextValue(bad), Exception) << bad;
}

class ToolFiles : public ::testing::Test {
protected:
  void SetUp() override { fs::create_directories(dir); }
  void TearDown() override { fs::remove_all(dir); }
  // Returns the path so that a call can stand directly as a parser's argument. Writing the same
  // name again replaces the file.
  fs::path write(const std::string& name, const std::string& content) const {
    std::ofstream(dir / name, std::ios::binary) << content;
    return dir / name;
  }
  const fs::path dir = fs::temp_directory_path() / ("tool-formats-" + std::to_string(getpid()));
};

TEST_F(ToolFiles, SettingsValuesInBlockOrderOnly) {
  const std::string six =
      "first text =\nbase address = http://x/\nshortcut name = \" A \"\nshortcut flag = 0\nsecond flag = 1\n"
      "game path = g\\h.bin\n";
  const SettingsValues values = ReadSettingsValues(write("ok.txt", "# comment\n" + six));
  EXPECT_EQ(values, (SettingsValues{u"", u"http://x/", u" A ", u"0", u"1", u"g\\h.bin"}));
  EXPECT_THROW(ReadSettingsValues(write("short.txt", "first text =\n")), Exception);
  // All six values are right here; a further line alone is enough for refusal.
  EXPECT_THROW(ReadSettingsValues(write("extra.txt", six + "game path = again\n")), Exception);
  // The key is a known one, but it stands where "first text" must come.
  EXPECT_THROW(ReadSettingsValues(write("order.txt", "base address = http://x/\n")), Exception);
}

TEST_F(ToolFiles, ManifestListsTextsAndResources) {
  write("strings.txt", "0 \"Font|Face\"\n17 \"two\\nlines\"\n");
  write("font.bin", "FONT");
  std::vector<fs::path> inputs;
  const std::vector<ResourceItem> items = ReadResourceManifest(
      write("a.manifest", "STRINGTABLE strings.txt\nRCDATA  Caladea  FILE  font.bin\nLAYOUT 7 FILE font.bin\n"), inputs);
  // A string table line yields one item per text, so two texts and two files make four items.
  ASSERT_EQ(items.size(), 4u);
  // 6 is the Windows type number for string tables, and 10 below is the one for RCDATA.
  EXPECT_EQ(items[0].typeId, 6);
  EXPECT_EQ(items[0].id, 0);
  EXPECT_EQ(items[1].id, 17);
  // The escape is already decoded and the text is UTF-16, low byte first, with neither count nor
  // closing zero: 9 characters, 18 bytes.
  EXPECT_EQ(items[1].data, (std::vector<std::uint8_t>{'t', 0, 'w', 0, 'o', 0, '\n', 0, 'l', 0, 'i', 0, 'n', 0, 'e', 0, 's', 0}));
  EXPECT_EQ(items[2].typeId, 10);
  EXPECT_EQ(items[2].name, u"Caladea");
  EXPECT_EQ(items[2].data, (std::vector<std::uint8_t>{'F', 'O', 'N', 'T'}));
  EXPECT_EQ(items[3].typeName, u"LAYOUT");
  EXPECT_EQ(items[3].id, 7);
  EXPECT_EQ(inputs.size(), 3u);

  // In turn: an unknown keyword in place of FILE, a file that does not exist, and a line that ends
  // too early.
  for (const char* bad : {"RCDATA 1 ZIP font.bin\n", "RCDATA 1 FILE missing.bin\n", "RCDATA 1\n"})
    EXPECT_THROW(ReadResourceManifest(write("bad.manifest", bad), inputs), Exception) << bad;
  // Two texts for one id are refused, so neither silently wins.
  write("twice.txt", "1 \"a\"\n1 \"b\"\n");
  EXPECT_THROW(ReadResourceManifest(write("bad.manifest", "STRINGTABLE twice.txt\n"), inputs), Exception);
}

}  // namespace
