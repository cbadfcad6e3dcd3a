#pragma once
// Inside text painting: one line of text laid out with HarfBuzz and drawn from FreeType glyphs.
// TCanvas is its caller; tests use the counters and the face description to see what it did.
//
// Faces are looked up by name among the fonts added from memory first, then through fontconfig. A
// face is opened once per pixel size (and style it has to make up, and smoothing), and each glyph of
// it is rendered once; all of that lives in one process-wide cache behind a mutex, so canvases on
// any thread may measure and draw at the same time.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/graphics/Font.h"
#include "platform/graphics/Rect.h"
#include "platform/graphics/Surface.h"

namespace text {

// Width (advances summed, whole pixels) and height (ascent + descent of the face at that size) of
// the text in one line. Height is there also for empty text; both are 0 when no face can be found.
TSize MeasureLine(const TFont& font, std::u16string_view text);

// Blends the line's glyph coverage over the surface in the font's colour: (x, y) is the top-left of
// the text cell (the baseline lies at y + ascent), clip bounds the pixels touched. Both are surface
// coordinates and clip lies inside the surface.
void DrawLine(TSurface& surface, int x, int y, const TRect& clip, const TFont& font, std::u16string_view text);

// dst[i] = min(255, dst[i] + src[i]) for i below n: how the coverage of glyphs sharing pixels adds up.
void AddCoverage(std::uint8_t* dst, const std::uint8_t* src, int n);

// How often the cache had to do real work, since the process started.
struct TextCounters {
  std::uint64_t faceLoads = 0;     // faces opened with FreeType (one per face and size)
  std::uint64_t glyphRenders = 0;  // glyph bitmaps rendered
  std::uint64_t faceMatches = 0;   // names looked up (memory table, then fontconfig)
};
TextCounters Counters();

// The face a font ends up with, for tests.
struct FaceInfo {
  bool found = false;
  bool fromMemory = false;  // one added with AddFontMemResourceEx
  std::string path;         // the file, for a fontconfig face
  int index = 0;
  bool syntheticBold = false;
  bool syntheticItalic = false;
  int ascent = 0;
  int descent = 0;
};
FaceInfo DescribeFace(const TFont& font);

}  // namespace text
