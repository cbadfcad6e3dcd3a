/*
 * Supplies the painting tests with font bytes, two ways of rendering a text and a common form to
 * compare them in. RenderPlain goes through FreeType directly, DrawText through TCanvas and InkOf,
 * and both end in a Coverage, so one equality test compares every pixel. RenameFace and
 * MakeCollection rewrite font files in memory for AddFontMemResourceEx, which PrivateSans calls to
 * register a family for the whole process. Apart from that registration the functions share no
 * state.
 */
#include "TextFixture.h"

#include "platform/graphics/Canvas.h"
#include "platform/graphics/Fonts.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

std::vector<std::uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

namespace {

std::uint32_t Be32(const std::vector<std::uint8_t>& b, size_t at) {
  return (std::uint32_t{b.at(at)} << 24) | (std::uint32_t{b.at(at + 1)} << 16) | (std::uint32_t{b.at(at + 2)} << 8) |
         b.at(at + 3);
}

void ReplaceAll(std::vector<std::uint8_t>& bytes, size_t begin, size_t end, const std::vector<std::uint8_t>& from,
                const std::vector<std::uint8_t>& to) {
  // Matches may start at odd offsets too, and must fit wholly before end. Writing in place needs
  // `to` as long as `from`, which RenameFace checks.
  for (size_t i = begin; i + from.size() <= end; ++i)
    if (std::equal(from.begin(), from.end(), bytes.begin() + static_cast<std::ptrdiff_t>(i)))
      std::copy(to.begin(), to.end(), bytes.begin() + static_cast<std::ptrdiff_t>(i));
}

std::vector<std::uint8_t> Utf16Be(const std::string& ascii) {
  std::vector<std::uint8_t> out;
  for (char c : ascii) {
    out.push_back(0);
    out.push_back(static_cast<std::uint8_t>(c));
  }
  return out;
}

// Keeps one FreeType face open for the length of a scope.
struct PlainFace {
  FT_Library lib = nullptr;
  FT_Face face = nullptr;
  explicit PlainFace(const std::string& path) {
    if (FT_Init_FreeType(&lib) != 0) throw std::runtime_error("FreeType");
    if (FT_New_Face(lib, path.c_str(), 0, &face) != 0) throw std::runtime_error("cannot open " + path);
  }
  ~PlainFace() {
    // The face goes first: FT_Done_FreeType also destroys the library's faces, so the reverse
    // order would release it twice.
    FT_Done_Face(face);
    FT_Done_FreeType(lib);
  }
  PlainFace(const PlainFace&) = delete;
  PlainFace& operator=(const PlainFace&) = delete;
};

}  // namespace

std::vector<std::uint8_t> RenameFace(std::vector<std::uint8_t> bytes, const std::string& from, const std::string& to) {
  // Equal lengths keep the name table's size and the offsets of the tables behind it, so no
  // directory entry has to change.
  if (from.size() != to.size()) throw std::invalid_argument("names of different lengths");
  const size_t tables = (std::uint32_t{bytes.at(4)} << 8) | bytes.at(5);
  for (size_t i = 0; i < tables; ++i) {
    // The table directory follows a 12-byte header with 16 bytes a record, so record 2 starts at
    // 44. Within a record the table's offset is at +8 and its length at +12.
    const size_t record = 12 + 16 * i;
    if (std::memcmp(bytes.data() + record, "name", 4) != 0) continue;
    const size_t offset = Be32(bytes, record + 8), length = Be32(bytes, record + 12);
    ReplaceAll(bytes, offset, offset + length, Utf16Be(from), Utf16Be(to));
    ReplaceAll(bytes, offset, offset + length, {from.begin(), from.end()}, {to.begin(), to.end()});
    return bytes;
  }
  throw std::runtime_error("no name table");
}

std::vector<std::uint8_t> MakeCollection(const std::vector<std::vector<std::uint8_t>>& fonts) {
  auto put32 = [](std::vector<std::uint8_t>& out, size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
  };
  // Tag, version and count take 12 bytes, then comes one 4-byte offset per font: with two fonts
  // the first starts at 20.
  std::vector<std::uint8_t> out(12 + 4 * fonts.size(), 0);
  std::memcpy(out.data(), "ttcf", 4);
  put32(out, 4, 0x00010000);
  put32(out, 8, static_cast<std::uint32_t>(fonts.size()));
  for (size_t f = 0; f < fonts.size(); ++f) {
    while (out.size() % 4) out.push_back(0);
    const size_t base = out.size();
    put32(out, 12 + 4 * f, static_cast<std::uint32_t>(base));
    out.insert(out.end(), fonts[f].begin(), fonts[f].end());
    // Table offsets count from the file's start, which has moved by base.
    const size_t tables = (std::uint32_t{fonts[f].at(4)} << 8) | fonts[f].at(5);
    for (size_t i = 0; i < tables; ++i) {
      const size_t field = base + 12 + 16 * i + 8;
      // A table at 300 in its own file lies at 320 once its font is copied to base 20. The field
      // is read from the copy in out, so the insert has to come first.
      put32(out, field, static_cast<std::uint32_t>(Be32(out, field) + base));
    }
  }
  return out;
}

long Coverage::Sum() const {
  long s = 0;
  for (std::uint8_t p : pixels) s += p;
  return s;
}

CellMetrics Metrics(const std::string& path, int ppem) {
  PlainFace f(path);
  // FreeType owns this table and frees it with the face, so the values are copied to m while f is
  // alive.
  const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(f.face, FT_SFNT_OS2));
  if (!os2) throw std::runtime_error("no OS/2 table in " + path);
  CellMetrics m;
  m.unitsPerEm = f.face->units_per_EM;
  m.winAscent = os2->usWinAscent;
  m.winDescent = os2->usWinDescent;
  // With 2048 units per em, a winAscent of 1900 at 20 ppem gives 18.55, hence 19 pixels.
  m.ascent = static_cast<int>(std::lround(double(m.winAscent) * ppem / m.unitsPerEm));
  m.descent = static_cast<int>(std::lround(double(m.winDescent) * ppem / m.unitsPerEm));
  return m;
}

Coverage RenderPlain(const std::string& path, int ppem, const std::u32string& text, int width, int height,
                     int* advance) {
  const int ascent = Metrics(path, ppem).ascent;
  PlainFace f(path);
  if (FT_Set_Pixel_Sizes(f.face, 0, static_cast<FT_UInt>(ppem)) != 0) throw std::runtime_error("size");
  Coverage out{width, height, std::vector<std::uint8_t>(static_cast<size_t>(width) * height, 0)};
  int pen = 0;
  for (char32_t c : text) {
    const FT_UInt index = FT_Get_Char_Index(f.face, c);
    if (FT_Load_Glyph(f.face, index, FT_LOAD_DEFAULT | FT_LOAD_TARGET_NORMAL) != 0) throw std::runtime_error("load");
    FT_GlyphSlot slot = f.face->glyph;
    if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) throw std::runtime_error("render");
    const FT_Bitmap& bm = slot->bitmap;
    for (int y = 0; y < static_cast<int>(bm.rows); ++y)
      for (int x = 0; x < static_cast<int>(bm.width); ++x) {
        // bitmap_top counts upwards from the baseline: with ascent 19 and bitmap_top 15 the
        // glyph's first row lands on row 4.
        const int px = pen + slot->bitmap_left + x, py = ascent - slot->bitmap_top + y;
        if (px < 0 || py < 0 || px >= width || py >= height) continue;
        std::uint8_t& dst = out.pixels[static_cast<size_t>(py) * width + px];
        // Overlapping glyphs add up and stop at 255, so 200 and 100 do not wrap to 44.
        dst = static_cast<std::uint8_t>(std::min(255, dst + bm.buffer[y * bm.pitch + x]));
      }
    // Advances are in 64ths of a pixel, and adding 32 rounds to the nearest: 600 becomes 9.
    pen += static_cast<int>((slot->advance.x + 32) >> 6);
  }
  if (advance) *advance = pen;
  return out;
}

Coverage InkOf(const TPixelBuffer& buffer, int left, int top, int width, int height) {
  Coverage out{width, height, std::vector<std::uint8_t>(static_cast<size_t>(width) * height, 0)};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const std::uint32_t p = buffer.Pixel(left + x, top + y);
      // The lightest channel decides: 0xFF404040 gives 255 - 64 = 191, while pure red counts as no
      // ink.
      const int lightest = std::max({(p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF});
      out.pixels[static_cast<size_t>(y) * width + x] = static_cast<std::uint8_t>(255 - lightest);
    }
  return out;
}

TPixelBuffer WhiteBuffer(int width, int height) {
  TPixelBuffer b(width, height, 0xFFFFFFFFu);
  b.SetOpaque(true);
  return b;
}

Coverage DrawText(const TFont& font, const String& text, int width, int height, int x, int y) {
  TPixelBuffer buffer = WhiteBuffer(width, height);
  TCanvas canvas(&buffer);
  canvas.Font()->Assign(font);
  canvas.Font()->SetColor(clBlack);
  canvas.TextOut(x, y, text);
  return InkOf(buffer, 0, 0, width, height);
}

const String& PrivateSans() {
  // The static's initializer runs once even with several threads calling; if it throws, the next
  // call tries again. No handle is kept, so the face stays registered until the process ends.
  static const String name = [] {
    const auto bytes = RenameFace(ReadBytes(kDejaVuSans), "DejaVu", "Qwkzfy");
    DWORD faces = 0;
    if (!AddFontMemResourceEx(bytes.data(), static_cast<DWORD>(bytes.size()), nullptr, &faces) || faces != 1)
      throw std::runtime_error("the renamed DejaVu Sans was not added");
    return String(u"Qwkzfy Sans");
  }();
  return name;
}

TFont FontOf(const String& name, int height, TFontStyles style) {
  TFont f;
  f.SetName(name);
  f.SetHeight(height);
  f.SetStyle(style);
  f.SetColor(clBlack);
  return f;
}
