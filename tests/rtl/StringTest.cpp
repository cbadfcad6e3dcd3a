/*
 * Checks the conversion between UTF-8 bytes and UTF-16 strings in both directions, with malformed
 * input included, and that exceptions keep their message and class when caught through the base.
 */
#include <gtest/gtest.h>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/String.h"

TEST(Utf8, RoundTripsEveryPlane) {
  const std::string text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";  // a, e-acute, euro, emoji
  const String wide = Utf8ToString(text);
  // The emoji is U+1F600. Less 0x10000 that is 0xF600, whose upper ten bits (0x3D) give 0xD83D and
  // lower ten (0x200) give 0xDE00.
  EXPECT_EQ(wide, (String{u'a', 0x00E9, 0x20AC, 0xD83D, 0xDE00}));
  EXPECT_EQ(StringToUtf8(wide), text);
}

TEST(Utf8, MalformedInputBecomesReplacementCharacters) {
  struct Case { std::string in; String out; };
  const Case cases[] = {
      {"\xFF", u"\uFFFD"},
      {"a\xC3", u"a\uFFFD"},              // cut sequence at the end
      {"\xC0\xAF", u"\uFFFD\uFFFD"},      // overlong form
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},  // encoded surrogate
      {"\xE2\x82x", u"\uFFFDx"},          // sequence broken by ASCII
  };
  for (const auto& c : cases) EXPECT_EQ(Utf8ToString(c.in), c.out) << c.in;
}

TEST(Utf8, LoneSurrogateIsReplaced) {
  // A high surrogate with no low half after it becomes U+FFFD, which is EF BF BD in UTF-8.
  EXPECT_EQ(StringToUtf8(String{u'x', 0xD800}), "x\xEF\xBF\xBD");
}

TEST(Exceptions, CarryTheirMessageAndClass) {
  try {
    throw EStringListError(u"List index out of bounds (3)");
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), u"List index out of bounds (3)");
    EXPECT_STREQ(e.what(), "List index out of bounds (3)");
    EXPECT_NE(dynamic_cast<const EListError*>(&e), nullptr);
  }
  EXPECT_THROW(LAUNCHER_ASSERT(1 + 1 == 3), EAssertionFailed);
}
