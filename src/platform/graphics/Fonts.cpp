#include "platform/graphics/Fonts.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SFNT_NAMES_H
#include FT_TRUETYPE_IDS_H

#include <unicode/uchar.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>

#include "platform/graphics/TextFaces.h"

namespace {

// One face of an added font, with every name it may be asked for, already folded.
struct MemoryFace {
  std::shared_ptr<const std::vector<std::uint8_t>> bytes;
  int index = 0;
  bool bold = false;
  bool italic = false;
  std::set<String> names;
};

// The faces of one AddFontMemResourceEx; its address is the handle given out.
struct MemoryFont {
  std::vector<MemoryFace> faces;
};

// Process-private table, newest font last. Fonts are kept by pointer so handles stay valid.
struct FontTable {
  std::mutex lock;
  std::vector<std::unique_ptr<MemoryFont>> fonts;
  std::atomic<std::uint64_t> generation{0};
};

FontTable& Table() {
  static FontTable* table = new FontTable;  // never destroyed: other threads may still look faces up at exit
  return *table;
}

// A name record's text: UTF-16BE for the Unicode and Windows platforms, one byte per character
// (taken as Latin-1, close enough for the Roman names fonts carry) for the Macintosh one.
std::optional<String> DecodeSfntName(const FT_SfntName& n) {
  String out;
  if (n.platform_id == TT_PLATFORM_MICROSOFT || n.platform_id == TT_PLATFORM_APPLE_UNICODE) {
    for (FT_UInt i = 0; i + 1 < n.string_len; i += 2)
      out.push_back(static_cast<char16_t>((n.string[i] << 8) | n.string[i + 1]));
  } else if (n.platform_id == TT_PLATFORM_MACINTOSH && n.encoding_id == TT_MAC_ID_ROMAN) {
    for (FT_UInt i = 0; i < n.string_len; ++i) out.push_back(static_cast<char16_t>(n.string[i]));
  } else {
    return std::nullopt;
  }
  return out;
}

// The names a layout may use for a face: the family names (legacy and typographic), the full name,
// and "Family Style" as FreeType reports them.
std::set<String> FaceNames(FT_Face face) {
  std::set<String> names;
  auto add = [&](const String& s) {
    if (!s.empty()) names.insert(text::FoldName(s));
  };
  const String family = face->family_name ? Utf8ToString(face->family_name) : String();
  add(family);
  if (face->style_name) add(family + u" " + Utf8ToString(face->style_name));
  const FT_UInt count = FT_Get_Sfnt_Name_Count(face);
  for (FT_UInt i = 0; i < count; ++i) {
    FT_SfntName n;
    if (FT_Get_Sfnt_Name(face, i, &n) != 0) continue;
    if (n.name_id != TT_NAME_ID_FONT_FAMILY && n.name_id != TT_NAME_ID_FULL_NAME &&
        n.name_id != TT_NAME_ID_TYPOGRAPHIC_FAMILY)
      continue;
    if (auto s = DecodeSfntName(n)) add(*s);
  }
  return names;
}

// FreeType for reading the added bytes' faces; a library of its own so adding needs no other lock.
struct Library {
  FT_Library lib = nullptr;
  Library() {
    if (FT_Init_FreeType(&lib) != 0) lib = nullptr;
  }
  ~Library() {
    if (lib) FT_Done_FreeType(lib);
  }
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;
};

}  // namespace

namespace text {

String FoldName(std::u16string_view name) {
  String out;
  out.reserve(name.size());
  for (size_t i = 0; i < name.size(); ++i) {
    UChar32 c = name[i];
    if (U16_IS_LEAD(c) && i + 1 < name.size() && U16_IS_TRAIL(name[i + 1])) c = U16_GET_SUPPLEMENTARY(c, name[++i]);
    c = u_foldCase(c, U_FOLD_CASE_DEFAULT);
    if (c > 0xFFFF) {
      out.push_back(static_cast<char16_t>(U16_LEAD(c)));
      out.push_back(static_cast<char16_t>(U16_TRAIL(c)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
  }
  return out;
}

std::optional<FaceSource> FindMemoryFace(const String& name, TFontStyles style) {
  const String key = FoldName(name);
  const bool wantBold = (style & fsBold) != 0, wantItalic = (style & fsItalic) != 0;
  FontTable& table = Table();
  std::lock_guard<std::mutex> guard(table.lock);
  const MemoryFace* best = nullptr;
  int bestScore = -1;
  for (const auto& font : table.fonts)
    for (const MemoryFace& face : font->faces) {
      if (!face.names.count(key)) continue;
      const int score = (face.bold == wantBold ? 2 : 0) + (face.italic == wantItalic ? 1 : 0);
      if (score > bestScore) {
        best = &face;
        bestScore = score;
      }
    }
  if (!best) return std::nullopt;
  FaceSource source;
  source.bytes = best->bytes;
  source.index = best->index;
  source.bold = best->bold;
  source.italic = best->italic;
  return source;
}

std::uint64_t MemoryFontGeneration() { return Table().generation.load(); }

}  // namespace text

HANDLE AddFontMemResourceEx(const void* pbFont, DWORD cbFont, void* /*pdv*/, DWORD* pcFonts) {
  if (pcFonts) *pcFonts = 0;
  if (!pbFont || cbFont == 0) return nullptr;
  auto bytes = std::make_shared<const std::vector<std::uint8_t>>(static_cast<const std::uint8_t*>(pbFont),
                                                                 static_cast<const std::uint8_t*>(pbFont) + cbFont);
  Library library;
  if (!library.lib) return nullptr;

  auto font = std::make_unique<MemoryFont>();
  // Face index -1 reads only how many faces a collection holds.
  FT_Long count = 0;
  {
    FT_Face probe = nullptr;
    if (FT_New_Memory_Face(library.lib, bytes->data(), static_cast<FT_Long>(bytes->size()), -1, &probe) != 0)
      return nullptr;
    count = probe->num_faces;
    FT_Done_Face(probe);
  }
  for (FT_Long i = 0; i < count; ++i) {
    FT_Face face = nullptr;
    if (FT_New_Memory_Face(library.lib, bytes->data(), static_cast<FT_Long>(bytes->size()), i, &face) != 0) continue;
    MemoryFace entry;
    entry.bytes = bytes;
    entry.index = static_cast<int>(i);
    entry.bold = (face->style_flags & FT_STYLE_FLAG_BOLD) != 0;
    entry.italic = (face->style_flags & FT_STYLE_FLAG_ITALIC) != 0;
    entry.names = FaceNames(face);
    FT_Done_Face(face);
    // A face without any name can never be asked for.
    if (!entry.names.empty()) font->faces.push_back(std::move(entry));
  }
  if (font->faces.empty()) return nullptr;

  const DWORD added = static_cast<DWORD>(font->faces.size());
  HANDLE handle = font.get();
  FontTable& table = Table();
  {
    std::lock_guard<std::mutex> guard(table.lock);
    table.fonts.push_back(std::move(font));
    ++table.generation;
  }
  if (pcFonts) *pcFonts = added;
  return handle;
}

bool RemoveFontMemResourceEx(HANDLE fh) {
  if (!fh) return false;
  FontTable& table = Table();
  std::lock_guard<std::mutex> guard(table.lock);
  auto it = std::find_if(table.fonts.begin(), table.fonts.end(), [&](const auto& f) { return f.get() == fh; });
  if (it == table.fonts.end()) return false;
  table.fonts.erase(it);
  ++table.generation;
  return true;
}
