/*
 * Tests the fixture helpers themselves, since the server tests take their expected values from
 * them. Compression is checked by round trip and by refused input, digests and timestamps against
 * fixed values, and the list by parsing it with pugixml, so that escaping is proved by a real XML
 * reader.
 */
#include "server/FileListBuilder.h"
#include "server/Fixtures.h"
#include "server/ServerTestSupport.h"

#include <pugixml.hpp>

TEST(FixturesTest, Bz2RoundTripsAndConcatenates) {
  std::string big = RandomBytes(300000, 5);
  std::string stream = Bz2(big);
  // The bzip2 signature "BZh" followed by the block size digit.
  EXPECT_EQ(stream.substr(0, 4), "BZh9");
  EXPECT_TRUE(Bunzip2(stream) == big);
  // The empty stream in the middle adds nothing but must not end the unpacking early.
  EXPECT_TRUE(Bunzip2(Bz2("one") + Bz2("") + Bz2("two")) == "onetwo");
}

TEST(FixturesTest, Bunzip2RefusesWhatIsNotWholeStreams) {
  std::string stream = Bz2("some data");
  // In order: no data at all, a wrong signature, a stream without its last three bytes, and a
  // whole stream followed by one stray byte.
  for (const std::string& bad : {std::string(), std::string("plain text"), stream.substr(0, stream.size() - 3),
                                 stream + "x"}) {
    EXPECT_THROW(Bunzip2(bad), std::runtime_error) << bad.size();
  }
}

TEST(FixturesTest, Md5Hex) {
  EXPECT_EQ(Md5Hex(""), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(Md5Hex("abc"), "900150983cd24fb0d6963f7d28e17f72");
}

TEST(FixturesTest, TimestampHexIsTheDoublesBitPattern) {
  // 1.25 has sign 0, exponent 1023 (3FF) and fraction 0.25, whose first hexadecimal digit is 4.
  // For -2.0 the sign bit and exponent 1024 give C00.
  EXPECT_EQ(TimestampHex(1.25), "3FF4000000000000");
  EXPECT_EQ(TimestampHex(1.5), "3FF8000000000000");
  EXPECT_EQ(TimestampHex(0.0), "0000000000000000");
  EXPECT_EQ(TimestampHex(-2.0), "C000000000000000");
}

TEST(FixturesTest, PublishFileWritesTheStreamAndDescribesIt) {
  TempTree tree;
  ListEntry entry = PublishFile(tree.Root(), "data\\core.pak", "core contents", 1.25);
  // The backslash of the list path has become a folder separator on disk.
  std::string stream = ReadFile(tree.Root() / "data/core.pak.bz2");
  EXPECT_EQ(Bunzip2(stream), "core contents");
  EXPECT_EQ(entry.path, "data\\core.pak");
  EXPECT_EQ(entry.hash, Md5Hex("core contents"));
  // Counts the compressed stream, not the 13 bytes of content.
  EXPECT_EQ(entry.size, static_cast<std::int64_t>(stream.size()));
  EXPECT_EQ(entry.timestamp, 1.25);
}

TEST(FixturesTest, FileListBuilderWritesTheListFormat) {
  // The initialisers follow the field order of ListEntry, so the last two flags are once and
  // critical.
  ListEntry critical{"data\\core.pak", std::string(32, 'a'), 900, 1.25, false, true};
  // This path holds "&", "<" and ">", which would break the document or change the value if left
  // unescaped.
  ListEntry once{"maps\\R&D <1>.map", std::string(32, 'B'), 512, 1.5, true, false};
  std::string text = FileListBuilder().Self("launcher.exe", std::string(32, 'c'), 640).Add(critical).Add(once).Text();

  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(text.c_str())) << text;
  pugi::xml_node self = doc.document_element().first_child();
  EXPECT_STREQ(self.name(), "self");
  EXPECT_STREQ(self.attribute("path").value(), "launcher.exe");
  EXPECT_STREQ(self.attribute("hash").value(), std::string(32, 'c').c_str());
  EXPECT_EQ(self.attribute("size").as_llong(), 640);

  // Walking the siblings also checks that entries keep the order in which they were added.
  pugi::xml_node first = self.next_sibling();
  EXPECT_STREQ(first.name(), "critical");
  EXPECT_STREQ(first.attribute("path").value(), "data\\core.pak");
  EXPECT_EQ(first.attribute("size").as_llong(), 900);
  EXPECT_STREQ(first.attribute("timestamp").value(), "3FF4000000000000");
  // A missing attribute converts to false in pugixml, so this proves absence and not merely a
  // value of "0".
  EXPECT_FALSE(first.attribute("once"));

  pugi::xml_node second = first.next_sibling();
  EXPECT_STREQ(second.name(), "normal");
  EXPECT_STREQ(second.attribute("path").value(), "maps\\R&D <1>.map");
  EXPECT_STREQ(second.attribute("hash").value(), std::string(32, 'B').c_str());
  EXPECT_TRUE(second.attribute("once"));
  EXPECT_FALSE(second.next_sibling());
  EXPECT_EQ(text.find("timestamp>"), std::string::npos);
}

TEST(FixturesTest, FileListBuilderWithoutSelfOrSize) {
  std::string bare = FileListBuilder().Text();
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(bare.c_str()));
  // Without entries there is still a root element, only an empty one.
  EXPECT_FALSE(doc.document_element().first_child());

  std::string noSize = FileListBuilder().Self("l.exe", std::string(32, '0')).Text();
  ASSERT_TRUE(doc.load_string(noSize.c_str()));
  EXPECT_FALSE(doc.document_element().first_child().attribute("size"));
}
