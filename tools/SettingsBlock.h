#pragma once
// The settings block as the launcher reads it: six values, each a u16 count and that many UTF-16LE
// code units, scrambled with settingsMask.

#include <array>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "platform/rtl/String.h"

using SettingsValues = std::array<String, 6>;

// The names of the six values in the values file, in block order.
extern const std::array<const char*, 6> settingsValueNames;

// The scrambled block. Raises Exception for a value longer than 65535 code units.
std::vector<std::uint8_t> BuildSettingsBlock(const SettingsValues& values);

// Reads a values file: one "name = value" line per value, in block order (see settingsValueNames);
// a value may be quoted to keep blanks or hold escapes. Raises Exception naming the line at fault.
SettingsValues ReadSettingsValues(const std::filesystem::path& path);
