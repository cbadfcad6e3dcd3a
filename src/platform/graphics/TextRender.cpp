#include "platform/graphics/TextRender.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H
#include FT_TRUETYPE_TABLES_H

#include <fontconfig/fontconfig.h>
#include <hb-ft.h>
#include <hb.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "platform/graphics/TextFaces.h"

namespace {

// Beyond these the cache starts over rather than grow without end: layouts use a handful of faces
// and sizes, a status line a few dozen glyphs.
constexpr size_t kMaxSizedFaces = 64;
constexpr size_t kMaxGlyphsPerFace = 4096;
// Shaped lines kept per face, and the longest line kept (a status line is some dozens of characters).
constexpr size_t kMaxShapedLines = 16;
constexpr size_t kMaxShapedLength = 512;
constexpr size_t kMaxChoices = 256;
// Heights past this are clamped: a glyph bitmap grows with the square of the size.
constexpr int kMaxPixelHeight = 1000;
// Height 0 asks for the default character height.
constexpr int kDefaultHeight = -16;

// A rendered glyph: grey-scale coverage, one byte a pixel, placed from the pen position by
// (left, -top) as FreeType gives them.
struct Glyph {
  int left = 0;
  int top = 0;
  int width = 0;
  int rows = 0;
  std::vector<std::uint8_t> coverage;
};

// A glyph placed on the line: its index and its pen position in pixels from the cell's left edge
// and the baseline (y grows downwards).
struct Placed {
  std::uint32_t index;
  int x;
  int y;
};

struct ShapedLine {
  std::vector<Placed> glyphs;
  int width = 0;
};

// A line shaped before, kept because labels measure their caption and then draw it, and draw the
// same caption again on every repaint.
struct ShapedEntry {
  std::u16string text;
  ShapedLine line;
  std::uint64_t lastUse = 0;
};

// One face opened at one size, with its shaper, its glyphs and its last shaped lines.
struct SizedFace {
  FT_Face face = nullptr;
  hb_font_t* hb = nullptr;
  // Memory faces read their bytes for as long as they are open.
  std::shared_ptr<const std::vector<std::uint8_t>> bytes;
  int ascent = 0;
  int descent = 0;
  // Underline and strike-out strokes: top row (from the baseline, downwards) and thickness.
  int underlineTop = 1;
  int underlineThickness = 1;
  int strikeTop = 0;
  int strikeThickness = 1;
  bool embolden = false;
  bool slant = false;
  bool mono = false;
  FT_Int32 loadFlags = FT_LOAD_DEFAULT;
  // Emboldening widens every advancing glyph by this much (26.6); HarfBuzz does not know of it.
  hb_position_t boldAdvance = 0;
  std::unordered_map<std::uint32_t, Glyph> glyphs;
  std::vector<ShapedEntry> lines;
  std::uint64_t lastUse = 0;

  SizedFace() = default;
  SizedFace(const SizedFace&) = delete;
  SizedFace& operator=(const SizedFace&) = delete;
  ~SizedFace() {
    if (hb) hb_font_destroy(hb);
    if (face) FT_Done_Face(face);
  }
};

// What a (name, style) resolved to.
struct Choice {
  bool found = false;
  bool fromMemory = false;
  text::FaceSource source;
  bool syntheticBold = false;
  bool syntheticItalic = false;
};

// Bytes or file, face index, height, made-up bold, made-up italic, on/off pixels.
using SizedKey = std::tuple<const void*, std::string, int, int, bool, bool, bool>;

struct Engine {
  std::mutex lock;
  FT_Library library = nullptr;
  bool libraryTried = false;
  FcConfig* fontconfig = nullptr;
  bool fontconfigTried = false;
  std::uint64_t generation = ~std::uint64_t{0};
  std::map<std::tuple<String, bool, bool>, Choice> choices;
  std::map<SizedKey, std::unique_ptr<SizedFace>> sized;
  std::uint64_t clock = 0;
  text::TextCounters counters;
};

Engine& TheEngine() {
  static Engine* engine = new Engine;  // never destroyed: threads may still draw while the process ends
  return *engine;
}

FT_Library Library(Engine& e) {
  if (!e.libraryTried) {
    e.libraryTried = true;
    if (FT_Init_FreeType(&e.library) != 0) e.library = nullptr;
  }
  return e.library;
}

// fontconfig's best face for the family and style; its own defaults stand in for unknown names.
std::optional<text::FaceSource> MatchFontconfig(Engine& e, const String& name, bool bold, bool italic) {
  if (!e.fontconfigTried) {
    e.fontconfigTried = true;
    e.fontconfig = FcInitLoadConfigAndFonts();
  }
  if (!e.fontconfig) return std::nullopt;
  FcPattern* pattern = FcPatternCreate();
  if (!pattern) return std::nullopt;
  const std::string family = StringToUtf8(name);
  if (!family.empty()) FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  FcConfigSubstitute(e.fontconfig, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(e.fontconfig, pattern, &result);
  FcPatternDestroy(pattern);
  if (!match) return std::nullopt;
  std::optional<text::FaceSource> source;
  FcChar8* file = nullptr;
  if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file) {
    int index = 0, weight = FC_WEIGHT_REGULAR, slant = FC_SLANT_ROMAN;
    FcPatternGetInteger(match, FC_INDEX, 0, &index);
    FcPatternGetInteger(match, FC_WEIGHT, 0, &weight);
    FcPatternGetInteger(match, FC_SLANT, 0, &slant);
    source.emplace();
    source->path = reinterpret_cast<const char*>(file);
    source->index = index;
    source->bold = weight >= FC_WEIGHT_DEMIBOLD;
    source->italic = slant != FC_SLANT_ROMAN;
  }
  FcPatternDestroy(match);
  return source;
}

const Choice& Choose(Engine& e, const String& name, TFontStyles style) {
  // Faces added or removed since the last lookup may change any answer.
  const std::uint64_t generation = text::MemoryFontGeneration();
  if (generation != e.generation || e.choices.size() >= kMaxChoices) {
    e.choices.clear();
    e.generation = generation;
  }
  const bool bold = (style & fsBold) != 0, italic = (style & fsItalic) != 0;
  auto key = std::make_tuple(text::FoldName(name), bold, italic);
  auto it = e.choices.find(key);
  if (it != e.choices.end()) return it->second;

  ++e.counters.faceMatches;
  Choice choice;
  if (auto memory = text::FindMemoryFace(name, style)) {
    choice.found = true;
    choice.fromMemory = true;
    choice.source = std::move(*memory);
  } else if (auto system = MatchFontconfig(e, name, bold, italic)) {
    choice.found = true;
    choice.source = std::move(*system);
  }
  choice.syntheticBold = choice.found && bold && !choice.source.bold;
  choice.syntheticItalic = choice.found && italic && !choice.source.italic;
  return e.choices.emplace(std::move(key), std::move(choice)).first->second;
}

int NormalHeight(int h) {
  if (h == 0) return kDefaultHeight;
  return std::clamp(h, -kMaxPixelHeight, kMaxPixelHeight);
}

int RoundPixels(FT_Pos v26_6) { return static_cast<int>((v26_6 + 32) >> 6); }

// Sizes the face by the sign rule: a negative height is the em (character height), a positive one
// the cell (ascent + descent). Ascent and descent come from the metrics Windows uses for the cell
// (OS/2 usWinAscent/usWinDescent) where the face has them.
bool SizeFace(SizedFace& sf, int height) {
  FT_Face face = sf.face;
  if (FT_IS_SCALABLE(face)) {
    long ascentUnits = face->ascender, descentUnits = -face->descender;
    const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    if (os2 && os2->version != 0xFFFF && os2->usWinAscent + os2->usWinDescent > 0) {
      ascentUnits = os2->usWinAscent;
      descentUnits = os2->usWinDescent;
    }
    if (ascentUnits + descentUnits <= 0) {
      ascentUnits = face->units_per_EM;
      descentUnits = 0;
    }
    if (height < 0) {
      if (FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(-height)) != 0) return false;
    } else {
      const double em = static_cast<double>(height) * face->units_per_EM / static_cast<double>(ascentUnits + descentUnits);
      FT_Size_RequestRec request{};
      request.type = FT_SIZE_REQUEST_TYPE_NOMINAL;
      request.height = std::max<FT_Long>(1, std::lround(em * 64));
      if (FT_Request_Size(face, &request) != 0) return false;
    }
    const FT_Fixed scale = face->size->metrics.y_scale;
    sf.ascent = RoundPixels(FT_MulFix(ascentUnits, scale));
    sf.descent = height > 0 ? height - sf.ascent : RoundPixels(FT_MulFix(descentUnits, scale));
    // The underline's position is its stem's centre; the strike-out's the top of its stroke.
    const FT_Pos thick = FT_MulFix(face->underline_thickness, scale);
    sf.underlineThickness = std::max(1, RoundPixels(thick));
    sf.underlineTop = std::max(1, RoundPixels(-FT_MulFix(face->underline_position, scale) - thick / 2));
    if (os2 && os2->version != 0xFFFF && os2->yStrikeoutSize > 0) {
      sf.strikeThickness = std::max(1, RoundPixels(FT_MulFix(os2->yStrikeoutSize, scale)));
      sf.strikeTop = -RoundPixels(FT_MulFix(os2->yStrikeoutPosition, scale));
    } else {
      sf.strikeThickness = sf.underlineThickness;
      sf.strikeTop = -std::max(1, sf.ascent / 3);
    }
  } else {
    // Bitmap strikes: the one nearest the asked height.
    if (face->num_fixed_sizes <= 0) return false;
    const int want = std::abs(height);
    int best = 0;
    for (int i = 1; i < face->num_fixed_sizes; ++i)
      if (std::abs(face->available_sizes[i].height - want) < std::abs(face->available_sizes[best].height - want))
        best = i;
    if (FT_Select_Size(face, best) != 0) return false;
    sf.ascent = RoundPixels(face->size->metrics.ascender);
    sf.descent = RoundPixels(-face->size->metrics.descender);
    sf.strikeTop = -std::max(1, sf.ascent / 3);
  }
  // Both strokes stay inside the cell.
  sf.underlineTop = std::clamp(sf.underlineTop, 0, std::max(0, sf.descent - sf.underlineThickness));
  sf.strikeTop = std::clamp(sf.strikeTop, -sf.ascent, 0);
  return true;
}

std::unique_ptr<SizedFace> OpenSized(Engine& e, const Choice& choice, int height, bool mono) {
  FT_Library library = Library(e);
  if (!library) return nullptr;
  auto sf = std::make_unique<SizedFace>();
  const text::FaceSource& src = choice.source;
  FT_Error error = 0;
  if (src.bytes) {
    sf->bytes = src.bytes;
    error = FT_New_Memory_Face(library, src.bytes->data(), static_cast<FT_Long>(src.bytes->size()), src.index, &sf->face);
  } else {
    error = FT_New_Face(library, src.path.c_str(), src.index, &sf->face);
  }
  ++e.counters.faceLoads;
  if (error != 0) {
    sf->face = nullptr;
    return nullptr;
  }
  // FreeType picks a Unicode character map by itself; a face with only another (a symbol font) gets
  // its first, which HarfBuzz knows to read.
  if (!sf->face->charmap && sf->face->num_charmaps > 0) FT_Set_Charmap(sf->face, sf->face->charmaps[0]);
  if (!SizeFace(*sf, height)) return nullptr;
  sf->embolden = choice.syntheticBold;
  sf->slant = choice.syntheticItalic;
  sf->mono = mono;
  sf->loadFlags = FT_LOAD_DEFAULT | (mono ? FT_LOAD_TARGET_MONO : FT_LOAD_TARGET_NORMAL);
  if (sf->embolden && FT_IS_SCALABLE(sf->face)) {
    // The strength FT_GlyphSlot_Embolden applies, rounded so that pens stay on whole pixels.
    const FT_Pos strength = FT_MulFix(sf->face->units_per_EM, sf->face->size->metrics.y_scale) / 24;
    sf->boldAdvance = static_cast<hb_position_t>((strength + 32) & ~63);
  } else if (sf->embolden) {
    sf->boldAdvance = 64;
  }
  sf->hb = hb_ft_font_create_referenced(sf->face);
  if (!sf->hb) return nullptr;
  hb_ft_font_set_load_flags(sf->hb, sf->loadFlags);
  return sf;
}

SizedFace* Sized(Engine& e, const TFont& font) {
  const Choice& choice = Choose(e, font.Name(), font.Style());
  if (!choice.found) return nullptr;
  const int height = NormalHeight(font.Height());
  const bool mono = font.Quality() == fqNonAntialiased;
  SizedKey key{choice.source.bytes.get(), choice.source.path, choice.source.index, height,
               choice.syntheticBold, choice.syntheticItalic, mono};
  auto it = e.sized.find(key);
  if (it == e.sized.end()) {
    auto opened = OpenSized(e, choice, height, mono);
    if (!opened) return nullptr;
    if (e.sized.size() >= kMaxSizedFaces) {
      auto oldest = std::min_element(e.sized.begin(), e.sized.end(),
                                     [](const auto& a, const auto& b) { return a.second->lastUse < b.second->lastUse; });
      e.sized.erase(oldest);
    }
    it = e.sized.emplace(std::move(key), std::move(opened)).first;
  }
  it->second->lastUse = ++e.clock;
  return it->second.get();
}

// A glyph's coverage, rendered on first use.
const Glyph& GlyphFor(Engine& e, SizedFace& sf, std::uint32_t index) {
  auto it = sf.glyphs.find(index);
  if (it != sf.glyphs.end()) return it->second;
  ++e.counters.glyphRenders;
  Glyph g;
  FT_GlyphSlot slot = sf.face->glyph;
  if (FT_Load_Glyph(sf.face, index, sf.loadFlags) == 0) {
    if (sf.slant) FT_GlyphSlot_Oblique(slot);
    if (sf.embolden) FT_GlyphSlot_Embolden(slot);
    bool ready = slot->format == FT_GLYPH_FORMAT_BITMAP;
    if (!ready) ready = FT_Render_Glyph(slot, sf.mono ? FT_RENDER_MODE_MONO : FT_RENDER_MODE_NORMAL) == 0;
    const FT_Bitmap& bm = slot->bitmap;
    if (ready && bm.buffer && bm.width > 0 && bm.rows > 0) {
      g.left = slot->bitmap_left;
      g.top = slot->bitmap_top;
      g.width = static_cast<int>(bm.width);
      g.rows = static_cast<int>(bm.rows);
      g.coverage.assign(static_cast<size_t>(g.width) * static_cast<size_t>(g.rows), 0);
      const int stride = std::abs(bm.pitch);
      for (int y = 0; y < g.rows; ++y) {
        // A negative pitch stores the rows bottom first.
        const unsigned char* row = bm.buffer + static_cast<ptrdiff_t>(bm.pitch >= 0 ? y : g.rows - 1 - y) * stride;
        std::uint8_t* out = g.coverage.data() + static_cast<size_t>(y) * static_cast<size_t>(g.width);
        for (int x = 0; x < g.width; ++x) {
          switch (bm.pixel_mode) {
            case FT_PIXEL_MODE_GRAY:
              out[x] = bm.num_grays == 256 ? row[x]
                                            : static_cast<std::uint8_t>(row[x] * 255 / std::max(1, bm.num_grays - 1));
              break;
            case FT_PIXEL_MODE_MONO: out[x] = (row[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0; break;
            case FT_PIXEL_MODE_BGRA: out[x] = row[x * 4 + 3]; break;
            default: break;
          }
        }
      }
    }
  }
  return sf.glyphs.emplace(index, std::move(g)).first->second;
}

ShapedLine Shape(SizedFace& sf, std::u16string_view text) {
  ShapedLine line;
  if (text.empty()) return line;
  hb_buffer_t* buffer = hb_buffer_create();
  // Lone surrogates come out of HarfBuzz's reading as U+FFFD.
  const int length = static_cast<int>(std::min<size_t>(text.size(), INT_MAX));
  hb_buffer_add_utf16(buffer, reinterpret_cast<const std::uint16_t*>(text.data()), length, 0, length);
  hb_buffer_guess_segment_properties(buffer);
  hb_shape(sf.hb, buffer, nullptr, 0);
  unsigned count = 0;
  const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
  const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, &count);
  line.glyphs.reserve(count);
  std::int64_t pen = 0;
  for (unsigned i = 0; i < count; ++i) {
    line.glyphs.push_back({info[i].codepoint, static_cast<int>((pen + pos[i].x_offset + 32) >> 6),
                           -static_cast<int>((pos[i].y_offset + 32) >> 6)});
    pen += pos[i].x_advance;
    if (pos[i].x_advance != 0) pen += sf.boldAdvance;
  }
  line.width = static_cast<int>(std::clamp<std::int64_t>((pen + 32) >> 6, INT_MIN, INT_MAX));
  hb_buffer_destroy(buffer);
  return line;
}

// The line shaped, from the face's kept lines when it was shaped lately. The reference is good
// while the engine's lock is held.
// Bytes of a and b added, each sum kept at 255 at most, all bytes of a word at once: the low seven
// bits of each byte add without reaching the next byte, the top bit and the carry out of it are
// worked out apart, and a byte that carried out becomes 255.
template <class Word>
Word AddSaturated(Word a, Word b) {
  constexpr Word kHigh = static_cast<Word>(0x8080808080808080ull), kLow = static_cast<Word>(~kHigh);
  Word sum = static_cast<Word>(((a & kLow) + (b & kLow)) ^ ((a ^ b) & kHigh));
  const Word carry = static_cast<Word>(((a & b) | ((a | b) & ~sum)) & kHigh);
  return static_cast<Word>(sum | ((carry >> 7) * 0xFF));
}

const ShapedLine& ShapeKept(Engine& e, SizedFace& sf, std::u16string_view text, ShapedLine& scratch) {
  for (ShapedEntry& entry : sf.lines)
    if (entry.text == text) {
      entry.lastUse = ++e.clock;
      return entry.line;
    }
  if (text.size() > kMaxShapedLength) {
    scratch = Shape(sf, text);
    return scratch;
  }
  ShapedEntry* slot = nullptr;
  if (sf.lines.size() < kMaxShapedLines) {
    slot = &sf.lines.emplace_back();
  } else {
    slot = &*std::min_element(sf.lines.begin(), sf.lines.end(),
                              [](const ShapedEntry& a, const ShapedEntry& b) { return a.lastUse < b.lastUse; });
  }
  slot->text.assign(text);
  slot->line = Shape(sf, text);
  slot->lastUse = ++e.clock;
  return slot->line;
}

}  // namespace

namespace text {

// Eight, then four bytes at a time, as glyph rows are short.
void AddCoverage(std::uint8_t* dst, const std::uint8_t* src, int n) {
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t a, b;
    std::memcpy(&a, dst + i, sizeof a);
    std::memcpy(&b, src + i, sizeof b);
    a = AddSaturated(a, b);
    std::memcpy(dst + i, &a, sizeof a);
  }
  if (i + 4 <= n) {
    std::uint32_t a, b;
    std::memcpy(&a, dst + i, sizeof a);
    std::memcpy(&b, src + i, sizeof b);
    a = AddSaturated(a, b);
    std::memcpy(dst + i, &a, sizeof a);
    i += 4;
  }
  for (; i < n; ++i) dst[i] = static_cast<std::uint8_t>(std::min(255, dst[i] + src[i]));
}

TSize MeasureLine(const TFont& font, std::u16string_view text) {
  Engine& e = TheEngine();
  std::lock_guard<std::mutex> guard(e.lock);
  SizedFace* sf = Sized(e, font);
  if (!sf) return {};
  ShapedLine scratch;
  return {ShapeKept(e, *sf, text, scratch).width, sf->ascent + sf->descent};
}

void DrawLine(TSurface& surface, int x, int y, const TRect& clip, const TFont& font, std::u16string_view text) {
  if (text.empty() || clip.IsEmpty() || font.Color() == clNone) return;
  // Far outside any surface nothing can show, and pen arithmetic there could overflow.
  constexpr int kFar = 1 << 28;
  if (x < -kFar || x > kFar || y < -kFar || y > kFar) return;
  const std::uint32_t colour = PixelFromColor(ColorToRGB(font.Color()), 0) & 0x00FFFFFFu;

  // The line's coverage over the part of it inside the clip, built under the lock from cached glyphs;
  // the surface is written after, without it.
  TRect area;
  std::vector<std::uint8_t> coverage;
  {
    Engine& e = TheEngine();
    std::lock_guard<std::mutex> guard(e.lock);
    SizedFace* sf = Sized(e, font);
    if (!sf) return;
    if (sf->glyphs.size() >= kMaxGlyphsPerFace) sf->glyphs.clear();
    ShapedLine scratch;
    const ShapedLine& line = ShapeKept(e, *sf, text, scratch);
    const int baseline = y + sf->ascent;

    struct Ink {
      const Glyph* glyph;
      TRect rect;
    };
    std::vector<Ink> inks;
    inks.reserve(line.glyphs.size());
    TRect bounds;
    for (const Placed& p : line.glyphs) {
      const Glyph& g = GlyphFor(e, *sf, p.index);
      if (g.coverage.empty()) continue;
      const TRect r = Bounds(x + p.x + g.left, baseline + p.y - g.top, g.width, g.rows);
      inks.push_back({&g, r});
      bounds = Union(bounds, r);
    }
    // Underline and strike-out run the line's whole advance.
    std::vector<TRect> strokes;
    if (font.Style() & fsUnderline)
      strokes.push_back(Rect(x, baseline + sf->underlineTop, x + line.width, baseline + sf->underlineTop + sf->underlineThickness));
    if (font.Style() & fsStrikeOut)
      strokes.push_back(Rect(x, baseline + sf->strikeTop, x + line.width, baseline + sf->strikeTop + sf->strikeThickness));
    for (const TRect& r : strokes) bounds = Union(bounds, r);
    area = Intersect(bounds, clip);
    if (area.IsEmpty()) return;
    const int w = area.Width();
    coverage.assign(static_cast<size_t>(w) * static_cast<size_t>(area.Height()), 0);
    for (const TRect& r : strokes) {
      const TRect part = Intersect(r, area);
      for (int py = part.Top; py < part.Bottom; ++py)
        std::fill_n(coverage.begin() + static_cast<std::ptrdiff_t>(py - area.Top) * w + (part.Left - area.Left),
                    part.Width(), std::uint8_t{255});
    }
    for (const Ink& ink : inks) {
      const TRect part = Intersect(ink.rect, area);
      for (int py = part.Top; py < part.Bottom; ++py) {
        const std::uint8_t* src = ink.glyph->coverage.data() +
                                  static_cast<size_t>(py - ink.rect.Top) * static_cast<size_t>(ink.glyph->width) +
                                  (part.Left - ink.rect.Left);
        std::uint8_t* dst = coverage.data() + static_cast<size_t>(py - area.Top) * static_cast<size_t>(w) +
                            (part.Left - area.Left);
        // Touching glyphs share edge pixels: their coverage adds up.
        text::AddCoverage(dst, src, part.Width());
      }
    }
  }

  // The coverage is the alpha of the font's colour: out = colour*a + dst*(1-a) per channel, rounded,
  // the alpha the usual "over", as for any picture laid over the surface. Only the part of a row
  // between its first and last covered pixel is read and written.
  const int w = area.Width();
  std::vector<std::uint32_t> row(static_cast<size_t>(w));
  for (int py = area.Top; py < area.Bottom; ++py) {
    const std::uint8_t* cov = coverage.data() + static_cast<size_t>(py - area.Top) * static_cast<size_t>(w);
    int first = 0, last = w;
    while (first < last && cov[first] == 0) ++first;
    while (last > first && cov[last - 1] == 0) --last;
    if (first == last) continue;
    const int n = last - first;
    const std::uint32_t* dst = surface.RowPointer(py);
    if (dst) {
      dst += area.Left + first;
    } else {
      surface.ReadPixels(area.Left + first, py, n, row.data());
      dst = row.data();
    }
    BlendColour(colour, cov + first, dst, row.data(), n);
    surface.WritePixels(area.Left + first, py, n, row.data());
  }
}

TextCounters Counters() {
  Engine& e = TheEngine();
  std::lock_guard<std::mutex> guard(e.lock);
  return e.counters;
}

FaceInfo DescribeFace(const TFont& font) {
  Engine& e = TheEngine();
  std::lock_guard<std::mutex> guard(e.lock);
  FaceInfo info;
  const Choice& choice = Choose(e, font.Name(), font.Style());
  if (!choice.found) return info;
  info.found = true;
  info.fromMemory = choice.fromMemory;
  info.path = choice.source.path;
  info.index = choice.source.index;
  info.syntheticBold = choice.syntheticBold;
  info.syntheticItalic = choice.syntheticItalic;
  if (SizedFace* sf = Sized(e, font)) {
    info.ascent = sf->ascent;
    info.descent = sf->descent;
  }
  return info;
}

}  // namespace text
