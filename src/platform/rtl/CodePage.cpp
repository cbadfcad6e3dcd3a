/*
 * Converts between Windows-1252 bytes and UTF-16 with one shared table, indexed by byte one way
 * and searched by character the other.
 */
#include "platform/rtl/CodePage.h"

#include <array>

namespace {

// The characters of bytes 0x80..0x9F; every other byte is the code point of the same value.
constexpr std::array<char16_t, 32> kHighControls = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 0x80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 0x88
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 0x90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 0x98
};

constexpr char kDefaultChar = '?';

bool isHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool isLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

char toAnsi(char16_t c) {
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<char>(c);
  // The index found gives the byte: U+20AC at index 0 becomes 0x80, U+0081 at index 1 becomes
  // 0x81.
  for (size_t i = 0; i < kHighControls.size(); ++i) {
    if (kHighControls[i] == c) return static_cast<char>(0x80 + i);
  }
  return kDefaultChar;
}

}  // namespace

String AnsiToString(std::string_view bytes) {
  String out;
  out.reserve(bytes.size());
  for (const char ch : bytes) {
    // Where char is signed, byte 0x80 is negative and would miss the range test below without this
    // cast.
    const auto b = static_cast<unsigned char>(ch);
    out.push_back(b >= 0x80 && b <= 0x9F ? kHighControls[b - 0x80] : static_cast<char16_t>(b));
  }
  return out;
}

AnsiString StringToAnsi(std::u16string_view text) {
  AnsiString out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // An unpaired surrogate fails this test and still yields one "?" through toAnsi.
    if (isHighSurrogate(text[i]) && i + 1 < text.size() && isLowSurrogate(text[i + 1])) {
      out.push_back(kDefaultChar);
      // Steps over the low half, which would otherwise add a second "?".
      ++i;
      continue;
    }
    out.push_back(toAnsi(text[i]));
  }
  return out;
}
