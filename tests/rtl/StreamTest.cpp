/*
 * Checks TMemoryStream and the helpers that TStream builds on reading and writing. A stream has
 * one position shared by reads and writes, and it may lie outside the data: reading there gives
 * nothing, and writing past the end fills the gap with zeros. Read and Write report how much they
 * did, while ReadBuffer and WriteBuffer throw unless the whole count was done.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <vector>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/MemoryStream.h"

namespace {

std::string contents(TMemoryStream& s) {
  // The size is passed on, so zero bytes inside the data don't cut the text short.
  return std::string(static_cast<const char*>(s.Memory()), static_cast<size_t>(s.Size()));
}

void writeText(TStream& s, const std::string& text) {
  s.WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
}

}  // namespace

TEST(MemoryStream, WritesReadsAndSeeks) {
  TMemoryStream s;
  EXPECT_EQ(s.Size(), 0);
  EXPECT_EQ(s.Memory(), nullptr);
  writeText(s, "hello world");
  EXPECT_EQ(s.Position(), 11);
  EXPECT_EQ(s.Size(), 11);

  struct Case { int64_t offset; TSeekOrigin origin; int64_t position; std::string read; };
  // Seeking past the end is allowed and returns the position asked for; only the read that follows
  // comes back empty.
  const Case cases[] = {
      {0, soFromBeginning, 0, "hello"},
      {6, soFromBeginning, 6, "world"},
      {-5, soFromEnd, 6, "world"},
      {0, soFromEnd, 11, ""},
      {20, soFromBeginning, 20, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(s.Seek(c.offset, c.origin), c.position);
    char buffer[5] = {};
    EXPECT_EQ(s.Read(buffer, 5), static_cast<int64_t>(c.read.size()));
    EXPECT_EQ(std::string(buffer, c.read.size()), c.read);
  }
  s.SetPosition(2);
  // From 2, three forward gives 5 and one back gives 4, the "o" of "hello".
  EXPECT_EQ(s.Seek(3, soFromCurrent), 5);
  EXPECT_EQ(s.Seek(-1, soFromCurrent), 4);
  char ch = 0;
  EXPECT_EQ(s.Read(&ch, 1), 1);
  EXPECT_EQ(ch, 'o');
}

TEST(MemoryStream, OverwritesAndExtends) {
  TMemoryStream s;
  writeText(s, "abcdef");
  // Three bytes from position 4 replace "ef" and add one more, so the size grows from 6 to 7.
  s.SetPosition(4);
  writeText(s, "XYZ");
  EXPECT_EQ(contents(s), "abcdXYZ");
  // The data ends at 7, so positions 7 and 8 are filled before the "!" lands at 9.
  s.SetPosition(9);  // past the end: the gap becomes zero bytes
  writeText(s, "!");
  EXPECT_EQ(contents(s), std::string("abcdXYZ\0\0!", 10));
}

TEST(MemoryStream, SetSizeTruncatesAndGrowsWithZeros) {
  TMemoryStream s;
  writeText(s, "abcdef");
  s.SetSize(3);
  EXPECT_EQ(s.Position(), 3);  // the position follows the shrunk end
  EXPECT_EQ(contents(s), "abc");
  s.SetSize(5);  // the old "de" must not come back
  EXPECT_EQ(contents(s), std::string("abc\0\0", 5));
  EXPECT_EQ(s.Position(), 3);
  s.Clear();
  EXPECT_EQ(s.Size(), 0);
  EXPECT_EQ(s.Position(), 0);
  EXPECT_EQ(s.Memory(), nullptr);
}

TEST(MemoryStream, NegativePositionOrCountMovesNothing) {
  TMemoryStream s;
  writeText(s, "abc");
  char buffer[4] = {};
  EXPECT_EQ(s.Read(buffer, -1), 0);
  EXPECT_EQ(s.Write("x", -1), 0);
  // Puts the position at 3 - 10 = -7. The seek itself is accepted, and the read and write after it
  // do nothing.
  s.Seek(-10, soFromEnd);
  EXPECT_EQ(s.Read(buffer, 1), 0);
  EXPECT_EQ(s.Write("x", 1), 0);
  EXPECT_EQ(contents(s), "abc");
}

TEST(MemoryStream, AppendsManyChunksWhole) {
  TMemoryStream s;
  std::vector<char> chunk(1000);
  std::string expected;
  for (int i = 0; i < 500; ++i) {
    // Each chunk starts one value higher than the last, so a lost or swapped neighbour would
    // change the result.
    std::iota(chunk.begin(), chunk.end(), static_cast<char>(i));
    s.WriteBuffer(chunk.data(), static_cast<int64_t>(chunk.size()));
    expected.append(chunk.begin(), chunk.end());
  }
  EXPECT_EQ(contents(s), expected);
}

TEST(Stream, ReadBufferAndWriteBufferDemandTheWholeCount) {
  TMemoryStream s;
  writeText(s, "abc");
  s.SetPosition(1);
  char buffer[8];
  try {
    // From position 1 only two bytes are left, one fewer than asked.
    s.ReadBuffer(buffer, 3);
    ADD_FAILURE() << "short read accepted";
  } catch (const EReadError& e) {
    EXPECT_EQ(e.Message(), u"Stream read error");
  }
  // Set again, as the failed read may have moved the position.
  s.SetPosition(1);
  s.ReadBuffer(buffer, 2);
  EXPECT_EQ(std::string(buffer, 2), "bc");
  s.ReadBuffer(buffer, 0);  // nothing asked, nothing missing

  // A negative position is a simple way to make a memory write fail.
  s.SetPosition(-1);
  try {
    s.WriteBuffer("x", 1);
    ADD_FAILURE() << "failed write accepted";
  } catch (const EWriteError& e) {
    EXPECT_EQ(e.Message(), u"Stream write error");
  }
}

TEST(Stream, CopyFromTakesCountOrTheWholeSource) {
  TMemoryStream source;
  std::string big(200000, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
  writeText(source, big);

  TMemoryStream whole;
  writeText(whole, "<");
  // A count of 0 means the entire source. It stands at its end after the writing above, so without
  // the rewind nothing would be copied. The target is not rewound, which is why "<" stays in
  // front.
  EXPECT_EQ(whole.CopyFrom(source, 0), static_cast<int64_t>(big.size()));  // rewinds the source
  EXPECT_EQ(contents(whole), "<" + big);

  source.SetPosition(10);
  TMemoryStream part;
  // With a real count the copy starts at the source's current position and moves it on.
  EXPECT_EQ(part.CopyFrom(source, 5), 5);
  EXPECT_EQ(contents(part), big.substr(10, 5));
  EXPECT_EQ(source.Position(), 15);

  // Leaves two bytes where three are asked for; a count that can't be met throws, as in
  // ReadBuffer.
  source.SetPosition(static_cast<int64_t>(big.size()) - 2);
  EXPECT_THROW(part.CopyFrom(source, 3), EReadError);
}
