/*
 * Pins down the string list's positional edits, its index errors and its conversion between one
 * text and separate lines. Two helpers carry much of the work: listOf fills a list through Add,
 * and linesOf reads it back through Count and the index operator, so a whole list can be compared
 * as one vector.
 */
#include <gtest/gtest.h>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/StringList.h"

namespace {

TStringList listOf(std::initializer_list<const char16_t*> lines) {
  TStringList list;
  for (const char16_t* line : lines) list.Add(line);
  return list;
}

std::vector<String> linesOf(const TStringList& list) {
  std::vector<String> lines;
  for (int i = 0; i < list.Count(); ++i) lines.push_back(list[i]);
  return lines;
}

}  // namespace

TEST(StringList, AddInsertDeleteKeepTheOrder) {
  TStringList list;
  EXPECT_EQ(list.Add(u"b"), 0);
  EXPECT_EQ(list.Add(u"d"), 1);
  list.Insert(0, u"a");
  // The list is a, b, d here, so index 2 puts c before d. The next index, 4, equals Count and
  // appends.
  list.Insert(2, u"c");
  list.Insert(4, u"e");
  EXPECT_EQ(linesOf(list), (std::vector<String>{u"a", u"b", u"c", u"d", u"e"}));
  // After b goes, the list is a, c, d, e, so index 3 now means e.
  list.Delete(1);
  list.Delete(3);
  EXPECT_EQ(linesOf(list), (std::vector<String>{u"a", u"c", u"d"}));
  EXPECT_EQ(list.IndexOf(u"d"), 2);
  EXPECT_EQ(list.IndexOf(u"b"), -1);
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
}

TEST(StringList, IndexOutsideTheListRaisesTheListError) {
  TStringList list = listOf({u"one", u"two"});
  struct Case { const char* what; std::function<void()> call; const char16_t* message; };
  const Case cases[] = {
      {"read at Count", [&] { list.Strings(2); }, u"List index out of bounds (2)"},
      {"read at -1", [&] { (void)list[-1]; }, u"List index out of bounds (-1)"},
      {"insert past Count", [&] { list.Insert(3, u"x"); }, u"List index out of bounds (3)"},
      {"delete at Count", [&] { list.Delete(2); }, u"List index out of bounds (2)"},
  };
  for (const auto& c : cases) {
    try {
      c.call();
      // Reached only if the call returns; without it a missing exception would pass unnoticed.
      ADD_FAILURE() << c.what << ": nothing raised";
    } catch (const EStringListError& e) {
      EXPECT_EQ(e.Message(), c.message) << c.what;
    }
  }
  // The refused insert and delete must leave the list untouched.
  EXPECT_EQ(list.Count(), 2);
  EXPECT_EQ(TStringList().Count(), 0);
  EXPECT_THROW(TStringList().Strings(0), EListError);
}

TEST(StringList, SetTextSplitsAtEveryKindOfLineBreak) {
  struct Case { const char16_t* text; std::vector<String> lines; };
  const Case cases[] = {
      {u"", {}},
      {u"a", {u"a"}},
      {u"a\r\nb\nc\rd", {u"a", u"b", u"c", u"d"}},
      {u"a\r\n", {u"a"}},             // a final break adds no empty line
      {u"a\n\n", {u"a", u""}},
      {u"\r\n", {u""}},
      {u"a\n\rb", {u"a", u"", u"b"}},  // LF CR is two breaks
      {u"a\r\rb", {u"a", u"", u"b"}},
      {u"\nx", {u"", u"x"}},
  };
  for (const auto& c : cases) {
    // The old line must vanish, even for the empty text: SetText replaces, it does not append.
    TStringList list = listOf({u"old"});
    list.SetText(c.text);
    EXPECT_EQ(linesOf(list), c.lines) << StringToUtf8(c.text);
  }
}

TEST(StringList, TextEndsEveryLineWithCrLf) {
  EXPECT_EQ(listOf({u"a", u"", u"b"}).Text(), u"a\r\n\r\nb\r\n");
  EXPECT_EQ(TStringList().Text(), u"");
  TStringList list;
  list.SetText(u"x\ny\rz");
  EXPECT_EQ(list.Text(), u"x\r\ny\r\nz\r\n");
}
