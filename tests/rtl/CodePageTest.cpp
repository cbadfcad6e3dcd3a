/*
 * Checks the conversion between single-byte text and UTF-16 in both directions, using the
 * Windows-1252 mapping. All 256 bytes must survive the round trip, which works because the five
 * undefined bytes map to the control characters of the same number.
 */
#include <gtest/gtest.h>

#include "platform/rtl/CodePage.h"

TEST(CodePage, EveryByteRoundTrips) {
  std::string all;
  // Starts with a zero byte, so a conversion that stopped there would fail the size check.
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  const String text = AnsiToString(all);
  ASSERT_EQ(text.size(), 256u);
  EXPECT_EQ(StringToAnsi(text), all);
}

TEST(CodePage, MapsBytesToTheirCharacters) {
  struct Case { unsigned char byte; char16_t ch; };
  const Case cases[] = {
      {0x41, u'A'},     {0x80, 0x20AC},  // euro sign
      {0x81, 0x0081},   {0x8D, 0x008D}, {0x8F, 0x008F}, {0x90, 0x0090}, {0x9D, 0x009D},  // undefined
      {0x8A, 0x0160},   {0x92, 0x2019}, {0x99, 0x2122}, {0x9F, 0x0178},
      {0xA0, 0x00A0},   {0xE9, 0x00E9}, {0xFF, 0x00FF},
  };
  for (const auto& c : cases) {
    const std::string byte(1, static_cast<char>(c.byte));
    EXPECT_EQ(AnsiToString(byte), String(1, c.ch)) << int(c.byte);
    EXPECT_EQ(StringToAnsi(String(1, c.ch)), byte) << int(c.byte);
  }
}

// U+0080 has no byte of its own, as 0x80 already stands for the euro sign, whereas U+0081 converts
// back to 0x81.
TEST(CodePage, CharactersOutsideTheCodePageBecomeQuestionMarks) {
  struct Case { String text; std::string ansi; };
  const Case cases[] = {
      {u"a\u0100b", "a?b"},            // Latin A with macron
      {u"\u0080\u009F", "??"},         // controls whose bytes hold other characters here
      {u"\u4E2D\u6587", "??"},
      {String{u'x', 0xD83D, 0xDE00, u'y'}, "x?y"},  // one character beyond the BMP: one "?"
      {String{0xD800, u'z'}, "?z"},    // unpaired surrogate
      {String{u'z', 0xDC00}, "z?"},
  };
  for (const auto& c : cases) EXPECT_EQ(StringToAnsi(c.text), c.ansi) << StringToUtf8(c.text);
}
