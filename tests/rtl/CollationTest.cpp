/*
 * Checks CompareTextLocale, which orders texts by the locale's rules while ignoring case. Two
 * demands pull against each other: texts that differ only in case must compare equal, yet those
 * that differ in any other way must not, even where the locale ranks them level. The later tests
 * make sure that the result is still a consistent order for sorted containers and the same on
 * every thread.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "platform/rtl/Collation.h"
#include "platform/rtl/String.h"

namespace {

// Reduces a result to -1, 0 or 1, because only its sign has a meaning and two calls may differ in
// size.
int sign(int v) { return (v > 0) - (v < 0); }

}  // namespace

TEST(Collation, CaseOnlyDifferencesAreEqual) {
  const std::pair<const char16_t*, const char16_t*> cases[] = {
      {u"Data\\A.pak", u"data\\a.pak"},
      {u"MAPS", u"maps"},
      {u"\u00C9t\u00E9", u"\u00E9T\u00C9"},  // accented capitals
      {u"", u""},
  };
  for (const auto& [a, b] : cases) {
    EXPECT_EQ(CompareTextLocale(a, b), 0) << StringToUtf8(a);
    // Both directions are tried, as equality must not depend on which text comes first.
    EXPECT_EQ(CompareTextLocale(b, a), 0) << StringToUtf8(a);
  }
}

TEST(Collation, OrdersWordsAlphabeticallyWhateverTheirCase) {
  // Code-unit order would put every capital first.
  const std::vector<String> expected = {u"", u"apple", u"Banana", u"banana2", u"cherry", u"Zebra"};
  // The expected texts, shuffled. No two of them compare equal, so the sorted order is fully
  // determined.
  std::vector<String> words = {u"Zebra", u"cherry", u"banana2", u"", u"Banana", u"apple"};
  std::sort(words.begin(), words.end(),
            [](const String& a, const String& b) { return CompareTextLocale(a, b) < 0; });
  EXPECT_EQ(words, expected);
  EXPECT_LT(CompareTextLocale(u"a", u"b"), 0);
  EXPECT_GT(CompareTextLocale(u"B", u"a"), 0);
  EXPECT_NE(CompareTextLocale(u"e", u"\u00E9"), 0);  // accents still count
}

// The locale's rules put these level, yet a file system keeps them apart: they are different names.
TEST(Collation, TextsThatDifferInMoreThanCaseAreNeverEqual) {
  const std::pair<const char16_t*, const char16_t*> cases[] = {
      {u"a.txt", u"\uFF41.txt"},       // full-width letter
      {u"a.txt", u"a\u00AD.txt"},      // soft hyphen
      {u"ab", u"a\u200Db"},            // zero-width joiner
      {u"x2", u"x\u00B2"},             // superscript two
      {u"A.TXT", u"\uFF41.txt"},       // and case on top
  };
  for (const auto& [a, b] : cases) {
    SCOPED_TRACE(StringToUtf8(b));
    const int ab = CompareTextLocale(a, b);
    EXPECT_NE(ab, 0);
    // Swapping the arguments must flip the sign, or a sort could place each text before the other.
    EXPECT_EQ(sign(CompareTextLocale(b, a)), -sign(ab));
  }
  // Case still does not count, ignorable characters or not.
  EXPECT_EQ(CompareTextLocale(u"A\u00ADB.TXT", u"a\u00ADb.txt"), 0);
  EXPECT_EQ(CompareTextLocale(u"\uFF21", u"\uFF41"), 0);  // full-width capital and small a
}

// A set of paths needs a strict weak order: equal is an equivalence, less is transitive.
TEST(Collation, IsAStrictWeakOrderOverLevelTexts) {
  // Mixes texts the locale ranks level with their case variants and some ordinary neighbours,
  // since ties are where an order most easily breaks. The 18 texts give 18 * 18 * 18 = 5832
  // triples.
  const std::vector<String> texts = {u"a",      u"A",       u"\uFF41", u"\uFF21", u"a\u00AD", u"A\u00AD",
                                     u"\u00AD", u"b",       u"a\u200D", u"x2",     u"x\u00B2", u"X\u00B2",
                                     u"ab",     u"a\u200Db", u"",       u"\u00E9", u"\u00C9",  u"e"};
  for (const String& a : texts) {
    for (const String& b : texts) {
      const int ab = sign(CompareTextLocale(a, b));
      // When a and b are the same text this also demands 0, the only number equal to its own
      // negative.
      ASSERT_EQ(sign(CompareTextLocale(b, a)), -ab) << StringToUtf8(a) << " " << StringToUtf8(b);
      for (const String& c : texts) {
        const int bc = sign(CompareTextLocale(b, c));
        const int ac = sign(CompareTextLocale(a, c));
        // Checks that "not greater" carries over from a to b to c.
        if (ab <= 0 && bc <= 0) {
          ASSERT_LE(ac, 0) << StringToUtf8(a) << " " << StringToUtf8(b) << " " << StringToUtf8(c);
        }
        // Checks that equality carries over too, without which a set could keep or drop a path
        // depending on the order of insertion.
        if (ab == 0 && bc == 0) {
          ASSERT_EQ(ac, 0) << StringToUtf8(a) << " " << StringToUtf8(c);
        }
      }
    }
  }
}

TEST(Collation, EmptySortsBeforeEverything) {
  // The last two are one character long although nothing visible is in them. A comparison that
  // skipped control characters or stopped at a zero would call them empty.
  const String others[] = {u"a", u" ", u"0", String(1, u'\x01'), String(1, u'\0')};
  for (const auto& other : others) {
    EXPECT_LT(CompareTextLocale(u"", other), 0) << int(other[0]);
    EXPECT_GT(CompareTextLocale(other, u""), 0) << int(other[0]);
  }
}

TEST(Collation, GivesTheSameAnswersOnEveryThread) {
  const String a = u"Maps\\Area01.map", b = u"maps\\area02.MAP";
  const int expected = sign(CompareTextLocale(a, b));
  // The pair must differ, so that a thread getting 0 by mistake is noticed.
  ASSERT_NE(expected, 0);
  // One counter per thread: each thread writes only its own element, so no lock is needed.
  std::vector<int> wrong(8, 0);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < wrong.size(); ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 2000; ++i) {
        if (sign(CompareTextLocale(a, b)) != expected || CompareTextLocale(a, a) != 0) ++wrong[t];
      }
    });
  }
  // All threads must have ended before the counters are read.
  for (auto& thread : threads) thread.join();
  for (int w : wrong) EXPECT_EQ(w, 0);
}
