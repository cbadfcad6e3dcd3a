// The update list reader and its helpers: entry parsing, the orders, refused lists, conversions.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "EngineTestSupport.h"
#include "Units/file_utils.h"
#include "platform/rtl/Exceptions.h"

namespace {

// Byte i of this digest is i times 0x11, so a single byte shows whether it was stored in the right
// place: hash[5] is 0x55, hash[10] is 0xAA and hash[15] is 0xFF. The digest test depends on this
// pattern.
const std::string kHash = "00112233445566778899aabbccddeeff";

// Both outputs start empty, so this struct cannot show whether a refused list left earlier
// contents alone. Tests that check this call parseList themselves on a set that already holds
// "kept".
struct ParsedList {
  bool ok = false;
  FileSet entries;
  File self;
};

// Exceptions from parseList pass straight through, and the tests for conversion and hash errors
// catch them around this call. A refused list comes back as ok == false instead.
ParsedList parse(const std::string& body) {
  TMemoryStream stream;
  if (!body.empty()) stream.WriteBuffer(body.data(), static_cast<int64_t>(body.size()));
  // Writing leaves the position behind the last byte, so without the rewind the parser would find
  // nothing to read.
  stream.SetPosition(0);
  ParsedList result;
  result.ok = parseList(stream, result.entries, result.self);
  return result;
}

// The attributes are pasted in unescaped, so a caller can hand the XML parser a character
// reference such as &#9; or leave an attribute out. Quotes inside the text must be balanced by the
// caller.
std::string entry(const std::string& name, const std::string& attributes) {
  return "<" + name + " " + attributes + "/>";
}

// No XML declaration is written, so the encoding tests can choose the encoding just by putting a
// byte-order mark in front.
std::string list(const std::string& children) { return "<list>" + children + "</list>"; }

}  // namespace

TEST(FileEntry, EmptyEntryIsTheSentinel) {
  const File f;
  EXPECT_FALSE(f.critical);
  EXPECT_FALSE(f.once);
  EXPECT_TRUE(f.path.empty());
  EXPECT_EQ(f.size, 0);
  // -0.0 compares equal to 0.0, so the sign bit is checked separately to pin down a positive zero.
  EXPECT_TRUE(std::signbit(f.timestamp) == false && f.timestamp == 0.0);
  for (uint8_t b : f.hash) EXPECT_EQ(b, 0);
}

TEST(FileEntry, DigestParsersDifferInLength) {
  struct Case {
    std::string text;
    bool constructorAccepts;
    bool setHashAccepts;
  };
  // Digits may be in either case. With 33 digits the constructor uses the first 32 and ignores the
  // rest, while SetHash wants exactly 32. Too few digits, a non-hex character and empty text are
  // refused by both.
  const Case cases[] = {
      {kHash, true, true},
      {"00112233445566778899AABBCCDDEEFF", true, true},
      {kHash + "7", true, false},
      {kHash.substr(0, 31), false, false},
      {"g0112233445566778899aabbccddeeff", false, false},
      {"", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    if (c.constructorAccepts) {
      const File f(false, false, u"a", c.text, 1, 0.0);
      EXPECT_EQ(f.hash[0], 0x00);
      EXPECT_EQ(f.hash[5], 0x55);
      EXPECT_EQ(f.hash[15], 0xFF);
    } else {
      try {
        // The constructor has to throw here; reaching the next line means that the digest was
        // taken, which is recorded as a failure.
        File(false, false, u"a", c.text, 1, 0.0);
        ADD_FAILURE() << "accepted";
      } catch (const Exception& e) {
        // The rejected text is quoted whole, so an empty digest gives a message that ends right
        // after the colon and space. The stray text test below relies on that form.
        EXPECT_EQ(e.Message(), u"Invalid hash: " + S(c.text));
      }
    }
    File self;
    if (c.setHashAccepts) {
      self.SetHash(c.text);
      EXPECT_EQ(self.hash[10], 0xAA);
    } else {
      EXPECT_THROW(self.SetHash(c.text), Exception);
    }
  }
}

// A comparison with NaN is false in both directions, so an entry with a NaN timestamp counts as
// neither older nor newer than another. Code that picks a newest entry with this order must expect
// that.
TEST(FileEntry, TimestampOrderIsFalseForNaN) {
  File a, b;
  a.timestamp = 1.0;
  b.timestamp = 2.0;
  EXPECT_TRUE(timestampLess(a, b));
  EXPECT_FALSE(timestampLess(b, a));
  b.timestamp = std::numeric_limits<double>::quiet_NaN();
  EXPECT_FALSE(timestampLess(a, b));
  EXPECT_FALSE(timestampLess(b, a));
}

// False in both directions means equivalent to an ordered container, so two spellings that differ
// in case stand for one path. The empty path sorts before a real one, and an entry is not less
// than itself.
TEST(FileEntry, PathOrderIgnoresCase) {
  File a, b;
  a.path = u"Data\\A.pak";
  b.path = u"data\\a.pak";
  EXPECT_FALSE(filePathLess(a, b));
  EXPECT_FALSE(filePathLess(b, a));
  File empty;
  EXPECT_TRUE(filePathLess(empty, a));
  EXPECT_FALSE(filePathLess(empty, empty));
}

TEST(ParseList, ReadsSelfAndEntries) {
  gBoxes->Clear();
  // A timestamp is the bit pattern of a double in hex, in either case. 3FF4000000000000 has
  // exponent 0x3FF, a factor of 1, and a top fraction digit of 4/16, which gives 1.25; a digit of
  // 8 gives 1.5.
  const ParsedList r = parse(list(
      entry("self", "path=\"launcher.exe\" hash=\"" + kHash + "\" size=\"640\"") +
      entry("critical", "path=\"data\\core.pak\" hash=\"" + kHash + "\" size=\"900\" timestamp=\"3FF4000000000000\"") +
      entry("normal", "path=\"maps\\area01.map\" hash=\"" + kHash + "\" size=\"512\" timestamp=\"3ff8000000000000\" once=\"no\"")));
  ASSERT_TRUE(r.ok);
  EXPECT_TRUE(gBoxes->Boxes().empty());
  EXPECT_EQ(r.self.path, u"launcher.exe");
  EXPECT_EQ(r.self.size, 640);
  ASSERT_EQ(r.entries.size(), 2u);
  // The set iterates in path order, so "data\core.pak" comes before "maps\area01.map" whatever
  // their order in the document.
  const File& core = *r.entries.begin();
  EXPECT_EQ(core.path, u"data\\core.pak");
  EXPECT_TRUE(core.critical);
  EXPECT_FALSE(core.once);
  EXPECT_EQ(core.timestamp, 1.25);
  const File& map = *std::next(r.entries.begin());
  // The attribute's presence sets the flag: even the value "no" turns it on.
  EXPECT_TRUE(map.once);
  EXPECT_FALSE(map.critical);
  EXPECT_EQ(map.timestamp, 1.5);
  EXPECT_EQ(map.size, 512);
}

TEST(ParseList, Sizes) {
  struct Case {
    const char* attribute;
    int64_t entrySize;
  };
  // A file entry without a size gets 0. Otherwise the number is read leniently: 0x means hex,
  // leading blanks and a sign are accepted, reading stops at the first character that does not
  // belong ("12abc" is 12), and an overflow ends at the largest int64_t.
  const Case cases[] = {
      {"", 0}, {"size=\"0x1F\"", 31}, {"size=\"12abc\"", 12}, {"size=\" -5\"", -5},
      {"size=\"99999999999999999999\"", std::numeric_limits<int64_t>::max()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attribute);
    const ParsedList r = parse(list(entry("normal", "path=\"a\" hash=\"" + kHash + "\" " + c.attribute)));
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.entries.begin()->size, c.entrySize);
  }
  // For the leading "self" a missing size is -1, not 0, so it can be told apart from a stated size
  // of 0.
  const ParsedList noSize = parse(list(entry("self", "path=\"l.exe\" hash=\"" + kHash + "\"")));
  ASSERT_TRUE(noSize.ok);
  EXPECT_EQ(noSize.self.size, -1);
  EXPECT_TRUE(noSize.entries.empty());
}

TEST(ParseList, TimestampConversionErrors) {
  // The reader puts "0x" in front of the value before converting it. A value with its own prefix
  // thus becomes "0x0x3FF8..." and fails, as do empty text, the letter G and 17 significant
  // digits, which exceed 64 bits.
  for (const char* value : {"0x3FF8000000000000", "", "12G", "11112222333344445"}) {
    SCOPED_TRACE(value);
    try {
      parse(list(entry("normal", "path=\"a\" hash=\"" + kHash + "\" timestamp=\"" + value + "\"")));
      ADD_FAILURE() << "accepted";
    } catch (const EConvertError& e) {
      EXPECT_EQ(e.Message(), u"'0x" + S(value) + u"' is not a valid integer value");
    }
  }
}

// A recorded infinity would make every later list look applied; NaN is never recorded and stays.
TEST(ParseList, InfiniteTimestampsMakeTheListInvalid) {
  struct Case {
    const char* value;
    bool refused;
  };
  // An infinity has the exponent bits 7FF and a zero fraction, with either sign. The third value
  // has 19 digits, but its leading zeros leave the same 64 bits, so the check must look at the
  // converted number and not at the text.
  const Case cases[] = {
      {"7FF0000000000000", true},   {"fff0000000000000", true}, {"0007FF0000000000000", true},
      {"7FF8000000000000", false},  // NaN
      {"7FEFFFFFFFFFFFFF", false},  // the largest finite double
      {"8000000000000000", false},  // -0.0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    gBoxes->Clear();
    // The infinity sits in the second entry, so a refusal also has to hold back the valid first
    // one.
    const std::string body = list(entry("normal", "path=\"a\" hash=\"" + kHash + "\" size=\"1\"") +
                                  entry("normal", "path=\"b\" hash=\"" + kHash + "\" timestamp=\"" + c.value + "\""));
    TMemoryStream stream;
    stream.WriteBuffer(body.data(), static_cast<int64_t>(body.size()));
    stream.SetPosition(0);
    FileSet entries;
    // This entry separates the two outcomes: a refused list leaves it alone in the set, while an
    // accepted one replaces it, giving the two new entries and not three.
    entries.insert(File(false, false, u"kept", kHash, 1, 0.0));
    File self;
    EXPECT_EQ(parseList(stream, entries, self), !c.refused);
    const auto boxes = gBoxes->Boxes();
    if (c.refused) {
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0].caption, u"Error in XML file!");
      EXPECT_EQ(boxes[0].text, u"Invalid timestamp in the update list: \"" + S(c.value) + u"\"");
      EXPECT_EQ(boxes[0].type, MB_OK | MB_ICONERROR);
      ASSERT_EQ(entries.size(), 1u);
      EXPECT_EQ(entries.begin()->path, u"kept");
    } else {
      EXPECT_TRUE(boxes.empty());
      EXPECT_EQ(entries.size(), 2u);
    }
  }
  // The whole list is looked at before any entry is read: an infinity behind an entry whose
  // timestamp does not convert refuses the list before that entry's conversion error.
  const std::string both = list(entry("normal", "path=\"a\" hash=\"" + kHash + "\" timestamp=\"12G\"") +
                                entry("normal", "path=\"b\" hash=\"" + kHash + "\" timestamp=\"7FF0000000000000\""));
  gBoxes->Clear();
  // Getting false back instead of an EConvertError is the proof of the order: "12G" in the first
  // entry was not converted yet.
  EXPECT_FALSE(parse(both).ok);
  EXPECT_EQ(gBoxes->Boxes().size(), 1u);
  gBoxes->Clear();
}

TEST(ParseList, InvalidDocuments) {
  struct Case {
    std::string body;
    String text;
  };
  // An element named timestamp is refused at whatever depth these cases put it, nested or as the
  // root itself. An empty stream is reported through the same box instead of an exception.
  const Case cases[] = {
      {"", u"No document element found"},
      {list(entry("normal", "path=\"a\" hash=\"" + kHash + "\"") + "<x><y><timestamp/></y></x>"),
       u"Invalid XML (contains <timestamp />)!"},
      {"<timestamp/>", u"Invalid XML (contains <timestamp />)!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    gBoxes->Clear();
    TMemoryStream stream;
    if (!c.body.empty()) stream.WriteBuffer(c.body.data(), static_cast<int64_t>(c.body.size()));
    stream.SetPosition(0);
    FileSet entries;
    entries.insert(File(false, false, u"kept", kHash, 1, 0.0));
    File self;
    // An old value in both outputs shows that a refused document changes neither of them.
    self.path = u"old";
    EXPECT_FALSE(parseList(stream, entries, self));
    EXPECT_EQ(entries.size(), 1u);
    EXPECT_EQ(self.path, u"old");
    const auto boxes = gBoxes->Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, c.text);
    EXPECT_EQ(boxes[0].caption, u"Error in XML file!");
    EXPECT_EQ(boxes[0].type, MB_OK | MB_ICONERROR);
  }
}

// A "self" that is not the first child is read as an ordinary file entry, so r.self keeps its
// defaults. It then sorts ahead of "b" although it came second in the document.
TEST(ParseList, AttributeNamedTimestampIsAllowedAndSelfOnlyFirst) {
  const ParsedList r = parse(list(entry("normal", "path=\"b\" hash=\"" + kHash + "\" timestamp=\"0\"") +
                                  entry("self", "path=\"a\" hash=\"" + kHash + "\" size=\"3\"")));
  ASSERT_TRUE(r.ok);
  EXPECT_TRUE(r.self.path.empty());
  ASSERT_EQ(r.entries.size(), 2u);
  EXPECT_EQ(r.entries.begin()->path, u"a");
}

// A repeated path is not an error. The later entry is dropped whole, so the spelling and the size
// of the first stay together.
TEST(ParseList, CaseDuplicatesKeepTheFirst) {
  const ParsedList r = parse(list(entry("normal", "path=\"Data\\A.pak\" hash=\"" + kHash + "\" size=\"1\"") +
                                  entry("normal", "path=\"data\\a.pak\" hash=\"" + kHash + "\" size=\"2\"")));
  ASSERT_TRUE(r.ok);
  ASSERT_EQ(r.entries.size(), 1u);
  EXPECT_EQ(r.entries.begin()->path, u"Data\\A.pak");
  EXPECT_EQ(r.entries.begin()->size, 1);
}

// Names the locale's rules put level but a file system keeps apart are separate entries, each fetched.
TEST(ParseList, OnlyCaseDuplicatesAreMerged) {
  struct Case {
    const char* first;
    const char* second;
    size_t entries;
  };
  // The bytes are UTF-8. The literal with the joiner is split in two because "b" is a hex digit
  // and would otherwise be read as part of the \x8D escape.
  const Case cases[] = {
      {"a.txt", "\xEF\xBD\x81.txt", 2},  // full-width a
      {"a.txt", "a\xC2\xAD.txt", 2},      // soft hyphen
      {"ab", "a\xE2\x80\x8D" "b", 2},    // zero-width joiner
      {"x2", "x\xC2\xB2", 2},             // superscript two
      {"Data\\A.pak", "data\\a.pak", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.second);
    // The mark makes the reader decode the paths as UTF-8; without it each byte would count as a
    // character of its own.
    const ParsedList r = parse("\xEF\xBB\xBF" + list(entry("normal", std::string("path=\"") + c.first + "\" hash=\"" + kHash + "\" size=\"1\"") +
                                                 entry("normal", std::string("path=\"") + c.second + "\" hash=\"" + kHash + "\" size=\"2\"")));
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.entries.size(), c.entries);
    // The lookup goes by path and not by size: in the last row this probe of size 2 finds the kept
    // entry of size 1. In the other rows it proves that the second name is stored itself.
    EXPECT_EQ(r.entries.count(File(false, false, S(c.second), kHash, 2, 0.0)), 1u);
  }
}

TEST(ParseList, EmptyRootAndStrayText) {
  const ParsedList empty = parse("<list/>");
  EXPECT_TRUE(empty.ok);
  EXPECT_TRUE(empty.entries.empty());
  EXPECT_TRUE(empty.self.path.empty());
  try {
    // The text node is read as an entry without attributes, so its empty hash throws. That
    // exception appears here rather than the box for an empty path.
    parse(list("stray" + entry("normal", "path=\"a\" hash=\"" + kHash + "\"")));
    ADD_FAILURE() << "accepted";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), u"Invalid hash: ");
  }
}

TEST(ParseList, RefusesPathsThatLeaveTheGameFolder) {
  // These cover rooted paths, a drive, climbing out, a control character and a colon within a
  // name. "a/../b" is refused although it would end inside the folder, so the rule is about the
  // ".." part and not about where the path leads.
  const char* paths[] = {"\\etc\\passwd", "/etc/passwd", "C:\\x", "a\\..\\..\\b", "..", "a/../b",
                         "a\\b&#9;c", "x:stream"};
  for (const char* path : paths) {
    // Here "self" is the first child and so takes its own route through the reader, yet its path
    // has to meet the same rule.
    for (const char* element : {"normal", "self"}) {
      SCOPED_TRACE(std::string(element) + " " + path);
      gBoxes->Clear();
      TMemoryStream stream;
      const std::string body = list(entry(element, std::string("path=\"") + path + "\" hash=\"" + kHash + "\""));
      stream.WriteBuffer(body.data(), static_cast<int64_t>(body.size()));
      stream.SetPosition(0);
      FileSet entries;
      File self;
      EXPECT_FALSE(parseList(stream, entries, self));
      EXPECT_TRUE(entries.empty());
      EXPECT_TRUE(self.path.empty());
      const auto boxes = gBoxes->Boxes();
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0].caption, u"Error in XML file!");
      EXPECT_NE(boxes[0].text.find(u"\""), String::npos);
    }
  }
  // Dots inside names are fine.
  const ParsedList ok = parse(list(entry("normal", "path=\"a..b\\.c\\..d\" hash=\"" + kHash + "\"")));
  // Just a part that is exactly ".." is refused; "a..b", ".c" and "..d" merely contain dots.
  EXPECT_TRUE(ok.ok);
}

// An entry without a path sorts first and would pass for the end marker of the check phase.
TEST(ParseList, RefusesFileEntriesWithoutAPath) {
  const std::string good = entry("normal", "path=\"a.txt\" hash=\"" + kHash + "\" size=\"5\"");
  // A missing path and an empty one count the same, and a valid entry before or after does not
  // rescue the list. The fourth body starts with a valid "self", yet self must stay empty below:
  // nothing is handed out before the whole list has passed.
  const std::string bodies[] = {
      list(entry("normal", "hash=\"" + kHash + "\"")),
      list(entry("normal", "path=\"\" hash=\"" + kHash + "\" size=\"0\"")),
      list(good + entry("critical", "path=\"\" hash=\"" + kHash + "\" size=\"7\"")),
      list(entry("self", "path=\"l.exe\" hash=\"" + kHash + "\"") + entry("normal", "hash=\"" + kHash + "\"") + good),
      // A second "self" is a file entry like any other.
      list(good + entry("self", "hash=\"" + kHash + "\"")),
  };
  for (const std::string& body : bodies) {
    SCOPED_TRACE(body);
    gBoxes->Clear();
    TMemoryStream stream;
    stream.WriteBuffer(body.data(), static_cast<int64_t>(body.size()));
    stream.SetPosition(0);
    FileSet entries;
    entries.insert(File(false, false, u"kept", kHash, 1, 0.0));
    File self;
    EXPECT_FALSE(parseList(stream, entries, self));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries.begin()->path, u"kept");
    EXPECT_TRUE(self.path.empty());
    const auto boxes = gBoxes->Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, u"Error in XML file!");
    EXPECT_EQ(boxes[0].text, u"Unsafe path in the update list: \"\"");
    EXPECT_EQ(boxes[0].type, MB_OK | MB_ICONERROR);
  }
  gBoxes->Clear();
  // A first "self" without a path names no launcher copy, and the list stays valid.
  const ParsedList noSelf = parse(list(entry("self", "hash=\"" + kHash + "\"") + good));
  ASSERT_TRUE(noSelf.ok);
  EXPECT_TRUE(noSelf.self.path.empty());
  ASSERT_EQ(noSelf.entries.size(), 1u);
  EXPECT_EQ(noSelf.entries.begin()->path, u"a.txt");
  EXPECT_TRUE(gBoxes->Boxes().empty());
}

TEST(ParseList, Encodings) {
  // UTF-8 bytes of "ä" without a mark: each byte is a code page character and goes back unchanged.
  const std::string plain = list(entry("normal", "path=\"x\\\xC3\xA4.dat\" hash=\"" + kHash + "\""));
  const ParsedList unmarked = parse(plain);
  ASSERT_TRUE(unmarked.ok);
  EXPECT_EQ(unmarked.entries.begin()->path, u"x\\\u00E4.dat");
  // With the UTF-8 mark the path keeps its character too.
  const ParsedList marked = parse("\xEF\xBB\xBF" + plain);
  ASSERT_TRUE(marked.ok);
  EXPECT_EQ(marked.entries.begin()->path, u"x\\\u00E4.dat");
  const ParsedList cyrillic = parse("\xEF\xBB\xBF" + list(entry("normal", "path=\"\xD0\xB4.bin\" hash=\"" + kHash + "\"")));
  ASSERT_TRUE(cyrillic.ok);
  EXPECT_EQ(cyrillic.entries.begin()->path, u"\u0434.bin");
  // UTF-16 little-endian with its mark, ASCII path.
  std::string utf16 = "\xFF\xFE";
  // Each ASCII character becomes its own byte followed by a zero, so 'a' is 61 00. The braces
  // build a two-character string and thereby keep the zero byte.
  for (char ch : list(entry("normal", "path=\"a\\b\" hash=\"" + kHash + "\"")))
    utf16 += std::string{ch, '\0'};
  const ParsedList wide = parse(utf16);
  ASSERT_TRUE(wide.ok);
  EXPECT_EQ(wide.entries.begin()->path, u"a\\b");
}

// A UTF-16 list keeps every character of its paths, in either byte order, as a marked UTF-8 list does.
TEST(ParseList, Utf16ListsKeepTheirCharacters) {
  // The paths cover Cyrillic, accented Latin, Chinese and one character outside the 16-bit range,
  // which takes two units.
  const String paths[] = {u"\u0416x.txt", u"maps\\\u00E4\u00DF.map", u"\U0001F600.bin", u"\u4E2D\u6587\\a"};
  for (const String& path : paths) {
    const String text = u"<list><normal path=\"" + path + u"\" hash=\"" + S(kHash) + u"\"/></list>";
    for (const bool bigEndian : {false, true}) {
      SCOPED_TRACE(StringToUtf8(path) + (bigEndian ? " big-endian" : " little-endian"));
      std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
      // The loop runs over 16-bit units, so U+0416 is written as 04 16 or 16 04. For a surrogate
      // pair the bytes swap within each unit, while the order of the two units stays.
      for (char16_t unit : text) {
        const char high = static_cast<char>(unit >> 8);
        const char low = static_cast<char>(unit & 0xFF);
        bytes += bigEndian ? std::string{high, low} : std::string{low, high};
      }
      const ParsedList r = parse(bytes);
      ASSERT_TRUE(r.ok);
      ASSERT_EQ(r.entries.size(), 1u);
      EXPECT_EQ(r.entries.begin()->path, path);
    }
  }
}

TEST(Conversions, FitOrWarn) {
  gBoxes->Clear();
  // 4095 is the largest length that passes without a warning, counted in bytes towards UTF-8 and
  // in 16-bit units the other way.
  const std::string fits(4095, 'a');
  EXPECT_EQ(std::strlen(wideToUtf8(S(fits))), 4095u);
  EXPECT_EQ(String(utf8ToWide(fits)).size(), 4095u);
  EXPECT_TRUE(gBoxes->Boxes().empty());

  // 2047 two-byte characters and one more: 4096 bytes do not fit, the cut keeps whole characters.
  String wide;
  for (int i = 0; i < 2048; ++i) wide += u'\u00E4';
  // A cut at 4095 bytes would split the last character, so the result ends after 2047 characters
  // of two bytes, which is 4094.
  EXPECT_EQ(std::strlen(wideToUtf8(wide)), 4094u);
  auto boxes = gBoxes->Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, u"Warning");
  // The warning quotes the full input, not the shortened result.
  EXPECT_EQ(boxes[0].text, u"Too long: \"" + wide + u"\"");
  EXPECT_EQ(boxes[0].type, MB_OK | MB_ICONWARNING);

  gBoxes->Clear();
  // The single "a" makes the limit fall between pairs: 1 + 2 * 2048 is 4097 units, and 1 + 2 *
  // 2047 is exactly 4095.
  std::string pairs = "a";
  for (int i = 0; i < 2048; ++i) pairs += "\xF0\x9F\x98\x80";  // one surrogate pair each
  EXPECT_EQ(String(utf8ToWide(pairs)).size(), 4095u);
  EXPECT_EQ(gBoxes->Boxes().size(), 1u);

  EXPECT_EQ(String(utf8ToWide("")), u"");
  // The result is used to build a std::string, which needs a real terminated string, so empty
  // input must not yield a null pointer.
  EXPECT_EQ(std::string(wideToUtf8(u"")), "");
  gBoxes->Clear();
}
