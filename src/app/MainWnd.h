#pragma once
// The launcher's main window unit: its settings, read from the executable at start-up, and the
// stored timestamp from "data.dat". The window class joins them here.

#include <cstdint>

#include "app/SettingsMask.h"
#include "platform/rtl/String.h"

// The values of the settings block plus the newest list timestamp applied so far.
struct Settings {
  String firstText;      // kept, read by nothing
  String base;           // base address of the update server, ends in "/"
  String shortcutName;   // desktop shortcut's name; empty: no shortcut
  String gamePath;       // game executable relative to the launcher folder
  bool noShortcut = false;   // fourth value is not exactly "0"
  bool startupFlag = false;  // fifth value is not exactly "0"; kept, read by nothing
  double storedTimestamp = 0.0;

  Settings() = default;
  // Reads and unscrambles the settings block with that id. Raises Exception "No resource!" after
  // the "No settings" box when the block is missing, and Exception without a box when it is cut.
  Settings(std::uint16_t resourceId, double storedTimestamp);
  ~Settings();
};

// The process-wide settings: empty until loadSettings fills them.
extern Settings settings;

// Reads one value (a 16-bit count, then that many UTF-16LE code units) at cursor and moves the
// cursor past it. Raises Exception, reading nothing, when the value does not lie wholly before end.
String readSettingsString(const std::uint8_t*& cursor, const std::uint8_t* end);

// Fills settings from the block and settings.storedTimestamp from "data.dat" (0.0 when there is
// none). False on any failure; never raises.
bool loadSettings();
