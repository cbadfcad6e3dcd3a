/*
 * Checks the resource section format in both directions, and the lookups made on it. Most lookup
 * tests install a section built from one sample list and then search it through the resource
 * functions, while the format tests hand built, cut or patched bytes to the parser. The installed
 * section is shared by the whole process, so the fixture puts the program's own one back after
 * each test.
 */
#include <gtest/gtest.h>

#include "ResourceFixture.h"
#include "platform/rtl/Exceptions.h"

namespace {

std::vector<std::uint8_t> bytes(const std::string& text) { return {text.begin(), text.end()}; }

// The length comes from SizeofResource and not from a terminator, so data holding zero bytes is
// compared in full.
std::string contents(HRSRC found) {
  const auto* data = static_cast<const char*>(LockResource(LoadResource(HInstance, found)));
  return std::string(data, SizeofResource(HInstance, found));
}

// Fields are type id, type name, id, name and data; an id of -1 means the name beside it counts.
// Type 10 is RT_RCDATA and type 6 RT_STRING, whose texts take two bytes per character, low byte
// first: 'H', 0, 'i', 0 is "Hi". Text id 0 and the empty item cover values easily mistaken for
// "absent".
const std::vector<ResourceItem> sample = {
    {10, {}, 1, {}, bytes("one")},
    {10, {}, 64832, {}, bytes("settings")},
    {10, {}, -1, u"Caladea_Bold", bytes("font")},
    {-1, u"LAYOUT", -1, u"TMAINFORM", bytes("<form/>")},
    {6, {}, 7, {}, {'H', 0, 'i', 0}},
    {6, {}, 0, {}, {'Z', 0}},
    {10, {}, 2, {}, {}},
};

using ResourceSection = WithResources;

TEST_F(ResourceSection, FindsByIntegerIdAndByNameWithoutRegardToCase) {
  Install(sample);
  EXPECT_EQ(contents(FindResourceW(HInstance, MAKEINTRESOURCEW(1), RT_RCDATA)), "one");
  EXPECT_EQ(contents(FindResourceW(HInstance, MAKEINTRESOURCEW(64832), RT_RCDATA)), "settings");
  EXPECT_EQ(contents(FindResourceW(HInstance, u"caladea_bold", RT_RCDATA)), "font");
  EXPECT_EQ(contents(FindResourceW(HInstance, u"CALADEA_BOLD", RT_RCDATA)), "font");
  EXPECT_EQ(contents(FindResourceW(HInstance, u"TMainForm", u"layout")), "<form/>");
  // A resource without data is still found: its handle is not null and only its size is 0, unlike
  // a missing one.
  const HRSRC empty = FindResourceW(HInstance, MAKEINTRESOURCEW(2), RT_RCDATA);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(SizeofResource(HInstance, empty), 0u);
}

TEST_F(ResourceSection, MissingResourcesAreNotFound) {
  Install(sample);
  EXPECT_EQ(FindResourceW(HInstance, MAKEINTRESOURCEW(3), RT_RCDATA), nullptr);
  EXPECT_EQ(FindResourceW(HInstance, MAKEINTRESOURCEW(1), RT_STRING), nullptr);   // other type
  EXPECT_EQ(FindResourceW(HInstance, MAKEINTRESOURCEW(7), RT_RCDATA), nullptr);   // a text's id
  EXPECT_EQ(FindResourceW(HInstance, u"Caladea", RT_RCDATA), nullptr);            // a prefix
  EXPECT_EQ(FindResourceW(HInstance, u"", RT_RCDATA), nullptr);
  EXPECT_EQ(FindResourceW(HInstance, nullptr, RT_RCDATA), nullptr);
  // The null handle of a failed search can be passed on through the other calls, which answer null
  // or 0.
  EXPECT_EQ(LoadResource(HInstance, nullptr), nullptr);
  EXPECT_EQ(LockResource(nullptr), nullptr);
  EXPECT_EQ(SizeofResource(HInstance, nullptr), 0u);
}

TEST_F(ResourceSection, StringTableTextsByIdAndEmptyWhenAbsent) {
  Install(sample);
  EXPECT_EQ(LoadStr(7), u"Hi");
  EXPECT_EQ(LoadStr(0), u"Z");
  EXPECT_EQ(LoadStr(1), u"");  // an RCDATA id is no text
  EXPECT_EQ(LoadStr(8), u"");
  // Neither -1 nor 70000 fits a 16-bit id, and both give the empty text like any other absent id.
  EXPECT_EQ(LoadStr(-1), u"");
  EXPECT_EQ(LoadStr(70000), u"");
}

TEST_F(ResourceSection, ParsesWhatItBuilds) {
  const std::vector<ResourceItem> items = ParseResourceSection(BuildResourceSection(sample));
  // Must stop the test on a mismatch, because the loop indexes both lists by the same position.
  // Items therefore have to come back in the order they were given.
  ASSERT_EQ(items.size(), sample.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    EXPECT_EQ(items[i].typeId, sample[i].typeId);
    EXPECT_EQ(items[i].typeName, sample[i].typeName);
    EXPECT_EQ(items[i].id, sample[i].id);
    EXPECT_EQ(items[i].name, sample[i].name);
    EXPECT_EQ(items[i].data, sample[i].data);
  }
}

TEST_F(ResourceSection, RefusesWhatCannotBeStored) {
  // 65535 is the largest id that 16 bits hold, so 65536 is the first one refused.
  EXPECT_THROW(BuildResourceSection({{10, {}, 65536, {}, {}}}), Exception);
  EXPECT_THROW(BuildResourceSection({{10, {}, -1, {}, {}}}), Exception);  // neither id nor name
}

// Every cut of a section leaves a damaged directory or name: it is refused whole, and an
// executable carrying it has no resources rather than a partly read one.
TEST_F(ResourceSection, CutSectionsHoldNothing) {
  const std::vector<std::uint8_t> whole = BuildResourceSection(sample);
  // Starts with an empty section and stops one byte short of the whole, which is the only length
  // that parses.
  for (std::size_t size = 0; size < whole.size(); ++size) {
    const std::vector<std::uint8_t> cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size));
    EXPECT_THROW(ParseResourceSection(cut), Exception) << "cut at " << size;
    ReplaceModuleResources(cut);
    EXPECT_EQ(FindResourceW(HInstance, MAKEINTRESOURCEW(1), RT_RCDATA), nullptr) << "cut at " << size;
  }
}

TEST_F(ResourceSection, EntriesPointingOutsideAreRefused) {
  std::vector<std::uint8_t> section = BuildResourceSection({{10, {}, 1, {}, bytes("abc")}});
  // The first entry starts at byte 8 and its data size 12 bytes further, so byte 20 changes the
  // size from 3 to 4.
  section[8 + 12] = 4;  // data size 4 where 3 bytes remain
  EXPECT_THROW(ParseResourceSection(section), Exception);
  section = BuildResourceSection({{10, {}, -1, u"N", bytes("abc")}});
  // Byte 12 belongs to the entry's name offset; 0xFF makes it at least 255, past the end of this
  // small section.
  section[8 + 4] = 0xFF;  // name offset beyond the end
  EXPECT_THROW(ParseResourceSection(section), Exception);
}

TEST_F(ResourceSection, ReadsTheSectionOfAnElfFile) {
  // The test program carries the launcher's resources: the settings block, the image pack, the
  // font and the window layout among them.
  const std::vector<ResourceItem> own = ParseResourceSection(OwnSection());
  // A null name asks for an item known by id alone, whose stored name must be empty; named items
  // are asked for with id -1.
  auto has = [&](int id, const char16_t* name) {
    for (const ResourceItem& item : own)
      if (item.typeId == 10 && item.id == id && item.name == (name ? String(name) : String())) return true;
    return false;
  };
  EXPECT_TRUE(has(64832, nullptr));
  EXPECT_TRUE(has(1, nullptr));
  EXPECT_TRUE(has(-1, u"LIBERATIONSERIF_BOLD"));
  EXPECT_TRUE(has(-1, u"TMAINFORM"));
  EXPECT_THROW(ReadResourceSection(u"/nonexistent/file"), Exception);
  // This file exists and can be read but is plain text, not ELF, so it is refused just as the
  // missing one is.
  EXPECT_THROW(ReadResourceSection(u"/proc/self/status"), Exception);
}

}  // namespace
