#pragma once
// What the launcher and the build's settings block writer share: where the block lives and the
// table that scrambles it (stored byte i = plain byte i XOR settingsMask[i & 0x1FF]).

#include <cstdint>

// Resource id of the settings block (RT_RCDATA) in the executable.
constexpr std::uint16_t settingsResourceId = 64832;

extern const std::uint8_t settingsMask[512];
