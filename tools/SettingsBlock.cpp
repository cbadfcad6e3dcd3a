/*
 * Converts a values file into the scrambled settings block. ReadSettingsValues fills the six
 * values strictly by position and uses the names only to check that the file keeps that order.
 * BuildSettingsBlock then writes them in the same order without names, so a reader can tell them
 * apart by position alone.
 */
#include "SettingsBlock.h"

#include "ToolFiles.h"
#include "app/SettingsMask.h"
#include "platform/rtl/Exceptions.h"

const std::array<const char*, 6> settingsValueNames = {
    "first text", "base address", "shortcut name", "shortcut flag", "second flag", "game path"};

std::vector<std::uint8_t> BuildSettingsBlock(const SettingsValues& values) {
  std::vector<std::uint8_t> block;
  for (const String& value : values) {
    // The count must fit the two bytes written next. "AB" becomes 02 00 41 00 42 00 before
    // scrambling, and an empty value 00 00.
    if (value.size() > 0xFFFF) throw Exception(u"Settings value too long");
    block.push_back(static_cast<std::uint8_t>(value.size()));
    block.push_back(static_cast<std::uint8_t>(value.size() >> 8));
    for (const char16_t unit : value) {
      block.push_back(static_cast<std::uint8_t>(unit));
      block.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
  }
  // The counts are scrambled along with the text. The index wraps after 512 bytes, so byte 512
  // uses the mask's first entry again.
  for (std::size_t i = 0; i < block.size(); ++i) block[i] ^= settingsMask[i & 0x1FF];
  return block;
}

SettingsValues ReadSettingsValues(const std::filesystem::path& path) {
  SettingsValues values;
  std::size_t next = 0;
  const std::vector<std::string> lines = ReadTextLines(path);
  for (std::size_t n = 0; n < lines.size(); ++n) {
    const std::string& line = lines[n];
    if (IsIgnoredLine(line)) continue;
    const std::string where = path.string() + ":" + std::to_string(n + 1) + ": ";
    const std::size_t equals = line.find('=');
    // Testing next first keeps the name lookup below inside the array.
    if (next == values.size() || equals == std::string::npos)
      throw Exception(S(where + "expected nothing more or a \"name = value\" line"));
    // Splitting and joining with single blanks lets the words of a name be spaced freely.
    const std::vector<std::string> name = SplitFields(line.substr(0, equals), 99);
    std::string joined;
    for (const std::string& word : name) joined += (joined.empty() ? "" : " ") + word;
    if (joined != settingsValueNames[next])
      throw Exception(S(where + "expected \"" + settingsValueNames[next] + "\""));
    values[next++] = ParseTextValue(line.substr(equals + 1));
  }
  if (next != values.size()) throw Exception(S(path.string() + ": fewer than six values"));
  return values;
}
