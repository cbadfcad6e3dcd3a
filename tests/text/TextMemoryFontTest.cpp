/*
 * Tests fonts registered from memory: which bytes are accepted, how a font name and style find a
 * face, and when a face is forgotten. Caladea files are renamed with RenameFace and added with
 * AddFontMemResourceEx; then text::DescribeFace tells what was chosen and DrawText is compared
 * with RenderPlain on the original file. Registrations outlive a test unless removed, so each test
 * that renames Caladea uses a family name of its own, seven letters long like the original.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "TextFixture.h"
#include "platform/graphics/Canvas.h"
#include "platform/graphics/Fonts.h"
#include "platform/graphics/TextRender.h"

namespace {

// Text without kerning pairs in Caladea, so plain FreeType's pen matches the shaper's.
const String kSample = u"Hill 0123";
// The same text as kSample, for RenderPlain, which takes UTF-32; the two must change together.
const std::u32string kSample32 = U"Hill 0123";
// In pixels per em. FontOf gets it negated, since a negative font height means the em size.
constexpr int kPpem = 20;
constexpr int kW = 160, kH = 30;

}  // namespace

TEST(TextMemoryFonts, BytesThatHoldNoFaceGiveNoHandle) {
  const std::vector<std::uint8_t> real = ReadBytes(kCaladeaRegular);
  std::vector<std::uint8_t> garbage(4096);
  // A fixed pattern, so a failure repeats: it starts 0, 221, 187.
  for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<std::uint8_t>(i * 7919 >> 3);
  std::vector<std::uint8_t> header(real.begin(), real.begin() + 12);  // a face's first bytes, no tables
  struct Case {
    const char* what;
    const void* data;
    DWORD size;
  } cases[] = {
      {"null", nullptr, 100},
      {"empty", real.data(), 0},
      {"garbage", garbage.data(), static_cast<DWORD>(garbage.size())},
      {"header only", header.data(), static_cast<DWORD>(header.size())},
  };
  for (const Case& c : cases) {
    // A start value other than 0 shows that a failed call still writes the count.
    DWORD faces = 77;
    EXPECT_EQ(AddFontMemResourceEx(c.data, c.size, nullptr, &faces), nullptr) << c.what;
    EXPECT_EQ(faces, 0u) << c.what;
  }
  EXPECT_FALSE(RemoveFontMemResourceEx(nullptr));
  int notOurs = 0;
  // An address that no add call returned has to be refused, not followed.
  EXPECT_FALSE(RemoveFontMemResourceEx(&notOurs));
}

TEST(TextMemoryFonts, AnAddedFaceIsFoundByItsNameBeforeFontconfigAndDrawsLikeItsFile) {
  const TFont font = FontOf(u"Drakmor", -kPpem);
  const Coverage expected = RenderPlain(kCaladeaRegular, kPpem, kSample32, kW, kH);
  ASSERT_GT(expected.Sum(), 0);

  // Unknown to fontconfig: some other face stands in.
  ASSERT_TRUE(text::DescribeFace(font).found);
  EXPECT_FALSE(text::DescribeFace(font).fromMemory);
  const Coverage before = DrawText(font, kSample, kW, kH);
  EXPECT_NE(before, expected);

  std::vector<std::uint8_t> bytes = RenameFace(ReadBytes(kCaladeaRegular), "Caladea", "Drakmor");
  DWORD faces = 0;
  HANDLE added = AddFontMemResourceEx(bytes.data(), static_cast<DWORD>(bytes.size()), nullptr, &faces);
  ASSERT_NE(added, nullptr);
  EXPECT_EQ(faces, 1u);
  // The caller's copy may go at once.
  std::memset(bytes.data(), 0, bytes.size());
  // A later read of this buffer would find zeros or freed memory, so the matching pictures below
  // show that the font code made a copy.
  bytes.clear();
  bytes.shrink_to_fit();

  // The family is matched without regard to case, and family plus style name works too.
  for (const String name : {u"Drakmor", u"DRAKMOR", u"drakMor", u"Drakmor Regular"}) {
    const TFont named = FontOf(name, -kPpem);
    const text::FaceInfo info = text::DescribeFace(named);
    EXPECT_TRUE(info.fromMemory) << StringToUtf8(name);
    EXPECT_TRUE(info.path.empty()) << StringToUtf8(name);
    EXPECT_EQ(DrawText(named, kSample, kW, kH), expected) << StringToUtf8(name);
  }
  // A name that is merely the beginning of the family does not match.
  EXPECT_FALSE(text::DescribeFace(FontOf(u"Drakmo", -kPpem)).fromMemory);

  EXPECT_TRUE(RemoveFontMemResourceEx(added));
  EXPECT_FALSE(RemoveFontMemResourceEx(added));
  EXPECT_FALSE(text::DescribeFace(font).fromMemory);
  EXPECT_EQ(DrawText(font, kSample, kW, kH), before);
}

TEST(TextMemoryFonts, TheFaceWhoseStyleMatchesIsPreferredAndAMissingStyleIsMadeUp) {
  for (const char* file : {kCaladeaRegular, kCaladeaBold}) {
    const auto bytes = RenameFace(ReadBytes(file), "Caladea", "Vorneth");
    // Two adds make one family of two faces here; the count pointer may be null.
    ASSERT_NE(AddFontMemResourceEx(bytes.data(), static_cast<DWORD>(bytes.size()), nullptr, nullptr), nullptr);
  }
  const Coverage regular = RenderPlain(kCaladeaRegular, kPpem, kSample32, kW, kH);
  const Coverage bold = RenderPlain(kCaladeaBold, kPpem, kSample32, kW, kH);
  // If the two references were equal, the checks below could not tell which face was drawn.
  ASSERT_NE(regular, bold);

  EXPECT_EQ(DrawText(FontOf(u"Vorneth", -kPpem), kSample, kW, kH), regular);
  EXPECT_EQ(DrawText(FontOf(u"vorneth", -kPpem, fsBold), kSample, kW, kH), bold);
  const text::FaceInfo boldInfo = text::DescribeFace(FontOf(u"Vorneth", -kPpem, fsBold));
  EXPECT_TRUE(boldInfo.fromMemory);
  EXPECT_FALSE(boldInfo.syntheticBold);

  // No italic among them: the regular face, slanted.
  const TFont italic = FontOf(u"Vorneth", -kPpem, fsItalic);
  const text::FaceInfo italicInfo = text::DescribeFace(italic);
  EXPECT_TRUE(italicInfo.fromMemory);
  EXPECT_TRUE(italicInfo.syntheticItalic);
  const Coverage slanted = DrawText(italic, kSample, kW, kH);
  EXPECT_NE(slanted, regular);
  EXPECT_NEAR(slanted.Sum(), regular.Sum(), regular.Sum() / 10);  // the same ink, only leaning
}

TEST(TextMemoryFonts, EveryFaceOfACollectionIsAdded) {
  // The order counts: the regular face gets index 0 and the bold one index 1, as checked below.
  const auto collection = MakeCollection({RenameFace(ReadBytes(kCaladeaRegular), "Caladea", "Torvald"),
                                          RenameFace(ReadBytes(kCaladeaBold), "Caladea", "Torvald")});
  DWORD faces = 0;
  ASSERT_NE(AddFontMemResourceEx(collection.data(), static_cast<DWORD>(collection.size()), nullptr, &faces), nullptr);
  EXPECT_EQ(faces, 2u);
  EXPECT_EQ(DrawText(FontOf(u"Torvald", -kPpem), kSample, kW, kH),
            RenderPlain(kCaladeaRegular, kPpem, kSample32, kW, kH));
  EXPECT_EQ(DrawText(FontOf(u"Torvald", -kPpem, fsBold), kSample, kW, kH),
            RenderPlain(kCaladeaBold, kPpem, kSample32, kW, kH));
  const text::FaceInfo bold = text::DescribeFace(FontOf(u"Torvald", -kPpem, fsBold));
  EXPECT_TRUE(bold.fromMemory);
  EXPECT_EQ(bold.index, 1);
  EXPECT_FALSE(bold.syntheticBold);
}

TEST(TextMemoryFonts, BoldIsMadeUpForAFaceWithoutIt) {
  const TFont plain = FontOf(PrivateSans(), -16);
  const TFont bold = FontOf(PrivateSans(), -16, fsBold);
  const text::FaceInfo info = text::DescribeFace(bold);
  EXPECT_TRUE(info.fromMemory);
  EXPECT_TRUE(info.syntheticBold);
  const Coverage thin = DrawText(plain, u"Status", 120, 24);
  const Coverage thick = DrawText(bold, u"Status", 120, 24);
  // More than a tenth of extra ink is asked for: a thin sum of 10000 needs over 11000.
  EXPECT_GT(thick.Sum(), thin.Sum() * 11 / 10);
  TCanvas measure;
  measure.Font()->Assign(plain);
  // "Status" has six letters, so one pixel or more for each gives the 6 below.
  const int thinWidth = measure.TextWidth(u"Status");
  measure.Font()->Assign(bold);
  // Each glyph widens by the emboldening strength (at least one pixel).
  EXPECT_GE(measure.TextWidth(u"Status"), thinWidth + 6);
}
