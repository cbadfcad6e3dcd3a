#pragma once
// Font files, a renamed copy of one, and the same text rendered with plain FreeType, for the text
// painting tests. The reference rendering places each character's glyph at the pen with FreeType's
// own advances, no shaping: strings compared against it must not kern.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/graphics/Font.h"
#include "platform/graphics/Surface.h"
#include "platform/rtl/String.h"

constexpr const char* kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr const char* kCaladeaRegular = "/usr/share/fonts/truetype/crosextra/Caladea-Regular.ttf";
constexpr const char* kCaladeaBold = "/usr/share/fonts/truetype/crosextra/Caladea-Bold.ttf";

std::vector<std::uint8_t> ReadBytes(const std::string& path);

// The font's bytes with every `from` in its name table (UTF-16BE and 8-bit records) replaced by `to`,
// which has the same length: a face no one else knows by that name.
std::vector<std::uint8_t> RenameFace(std::vector<std::uint8_t> bytes, const std::string& from, const std::string& to);

// A TrueType collection holding the fonts, in order.
std::vector<std::uint8_t> MakeCollection(const std::vector<std::vector<std::uint8_t>>& fonts);

// Coverage of a line, one byte a pixel, the text cell's top-left at (0, 0).
struct Coverage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;
  std::uint8_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
  long Sum() const;
  bool operator==(const Coverage&) const = default;
};

// What plain FreeType draws for the text at `ppem` pixels per em, baseline at the face's OS/2
// usWinAscent, into a width x height picture. advance (when not null) gets the pen's end in pixels.
Coverage RenderPlain(const std::string& path, int ppem, const std::u32string& text, int width, int height,
                     int* advance = nullptr);

// The face's OS/2 cell metrics scaled to ppem, rounded as a cell's ascent and descent are.
struct CellMetrics {
  int ascent = 0;
  int descent = 0;
  int unitsPerEm = 0;
  int winAscent = 0;
  int winDescent = 0;
};
CellMetrics Metrics(const std::string& path, int ppem);

// Black text drawn on white: its coverage is 255 minus any channel. Area from (left, top).
Coverage InkOf(const TPixelBuffer& buffer, int left, int top, int width, int height);

// A white opaque buffer.
TPixelBuffer WhiteBuffer(int width, int height);

// The text drawn in black with the font on a white width x height buffer, the cell at (x, y).
Coverage DrawText(const TFont& font, const String& text, int width, int height, int x = 0, int y = 0);

// DejaVu Sans added from memory under a family name fontconfig does not know ("Qwkzfy Sans"); added
// once per process, on first use.
const String& PrivateSans();

// A black font of that name, height and style.
TFont FontOf(const String& name, int height, TFontStyles style = 0);
