#pragma once
// Inside text painting: where a face's bytes come from. Fonts.cpp keeps the faces added from memory;
// TextRender.cpp asks it first and fontconfig after. Not for callers outside graphics and its tests.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/graphics/Font.h"
#include "platform/rtl/String.h"

namespace text {

// A face to open: one face index in either shared bytes (added from memory) or a file.
struct FaceSource {
  std::shared_ptr<const std::vector<std::uint8_t>> bytes;  // set for faces added from memory
  std::string path;                                        // set for faces from fontconfig
  int index = 0;
  // What the face itself is; a style it lacks is made up when its glyphs are drawn.
  bool bold = false;
  bool italic = false;
};

// A face name made comparable without regard to case (Unicode case folding).
String FoldName(std::u16string_view name);

// The face added from memory that best serves the name and style: one of that family (or full name),
// with matching bold and italic when there is one. Nothing when no added face has that name.
std::optional<FaceSource> FindMemoryFace(const String& name, TFontStyles style);

// Changes whenever faces are added or removed, so lookups cached before can be dropped.
std::uint64_t MemoryFontGeneration();

}  // namespace text
