/*
 * Turns the masked settings resource in the executable into the process-wide settings, then adds
 * the timestamp kept in "data.dat". loadSettings builds a temporary Settings, whose constructor
 * unmasks the block and takes six values from it through readSettingsString, and copies the result
 * into the global. Only then can "data.dat" be located, because its folder comes from the game
 * path. An exception on the way ends in loadSettings as false.
 */
#include "app/MainWnd.h"

#include <cstring>
#include <vector>

#include "platform/os/Files.h"
#include "platform/os/MessageBox.h"
#include "platform/os/Process.h"
#include "platform/os/Resources.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Paths.h"

Settings settings;

Settings::Settings(std::uint16_t resourceId, double storedTimestamp_) : storedTimestamp(storedTimestamp_) {
  std::uint8_t mask[512];
  std::memcpy(mask, settingsMask, sizeof mask);

  const HRSRC found = FindResourceW(HInstance, MAKEINTRESOURCEW(resourceId), RT_RCDATA);
  const HGLOBAL loaded = found ? LoadResource(HInstance, found) : nullptr;
  if (!loaded) {
    MessageBoxW(nullptr, u"No settings. Please use Brisgen.exe", u"Error", MB_ICONERROR | MB_OK);
    throw Exception(u"No resource!");
  }
  const auto* bytes = static_cast<const std::uint8_t*>(LockResource(loaded));
  std::vector<std::uint8_t> buffer(bytes, bytes + SizeofResource(HInstance, found));
  FreeResource(loaded);
  // The 512-byte mask repeats: byte 512 is XORed with mask[0] again.
  for (std::size_t i = 0; i < buffer.size(); ++i) buffer[i] ^= mask[i & 0x1FF];

  const std::uint8_t* cursor = buffer.data();
  const std::uint8_t* end = buffer.data() + buffer.size();
  // The values carry no names, only their position, so these reads must keep the block's order.
  firstText = readSettingsString(cursor, end);
  base = readSettingsString(cursor, end);
  shortcutName = readSettingsString(cursor, end);
  noShortcut = readSettingsString(cursor, end) != u"0";
  startupFlag = readSettingsString(cursor, end) != u"0";
  gamePath = readSettingsString(cursor, end);
}

Settings::~Settings() = default;

String readSettingsString(const std::uint8_t*& cursor, const std::uint8_t* end) {
  if (end - cursor < 2) throw Exception(u"Settings block ends early");
  const std::size_t count = static_cast<std::size_t>(cursor[0] | cursor[1] << 8);
  // Compares against the bytes left, before the cursor moves. For 02 00 41 00 42 00 the count is
  // 2, four bytes must remain, and the result is "AB".
  if (static_cast<std::size_t>(end - cursor - 2) < 2 * count) throw Exception(u"Settings value runs past the block");
  cursor += 2;
  String text(count, u'\0');
  for (std::size_t i = 0; i < count; ++i) text[i] = static_cast<char16_t>(cursor[2 * i] | cursor[2 * i + 1] << 8);
  cursor += 2 * count;
  return text;
}

bool loadSettings() {
  try {
    {
      // A block that fails to load throws here, before the global settings are touched.
      const Settings read(settingsResourceId, 0.0);
      settings.firstText = read.firstText;
      settings.base = read.base;
      settings.shortcutName = read.shortcutName;
      settings.gamePath = read.gamePath;
      settings.storedTimestamp = read.storedTimestamp;
      settings.noShortcut = read.noShortcut;
      settings.startupFlag = read.startupFlag;
    }
    // With a game path of "bin\game.exe" this is "bin\data.dat" under the launcher folder.
    const String path = ExtractFilePath(ApplicationExeName()) + ExtractFilePath(settings.gamePath) + u"data.dat";
    if (FileExists(path)) {
      const HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
      if (file == INVALID_HANDLE_VALUE) throw Exception(u"Cannot open file \"" + path + u"\"");
      std::uint8_t stored[8] = {};
      DWORD read = 0;
      ReadFile(file, stored, sizeof stored, &read, nullptr);
      CloseHandle(file);
      std::memcpy(&settings.storedTimestamp, stored, sizeof stored);  // little-endian, as written
    }
    return true;
  } catch (...) {
    return false;
  }
}
