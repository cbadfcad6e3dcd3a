// The font step at start-up: every language block's font entry names a font resource that is added
// to the process; any failure shows "Failure" captioned with the failed call and ends the process
// with exit code 1. Each case runs in a child, since failures end the process.

#include <gtest/gtest.h>

#include <cstdio>

#include "app/MainWnd.h"
#include "resources/ResourceFixture.h"

namespace {

struct FontCase {
  const char* what;
  std::vector<std::pair<int, String>> texts;  // replaced string-table texts
  bool junkFont;                              // adds an RCDATA "JUNK" that is no font
  int exitCode;
  std::string boxes;  // "caption|text|type" per box shown
};

std::vector<std::uint8_t> TextBytes(const String& text) {
  std::vector<std::uint8_t> bytes;
  for (char16_t c : text) {
    bytes.push_back(static_cast<std::uint8_t>(c & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(c >> 8));
  }
  return bytes;
}

TEST(LauncherFonts, FontStepAddsEachBlocksFontOrEndsTheProcess) {
  const FontCase cases[] = {
      {"the shipped entries", {}, false, 0, ""},
      {"a missing resource", {{0, u"NOFONT|Some Face"}}, false, 1, "FindResource|Failure|16\n"},
      {"an entry without a bar names no resource", {{0, u"Liberation Serif"}}, false, 1,
       "FindResource|Failure|16\n"},
      {"bytes that are no font, in the second block", {{100, u"junk|Junk"}}, true, 1,
       "AddFontMemResourceEx|Failure|16\n"},
      {"a third block is read too", {{200, u"NOFONT|Face"}}, false, 1, "FindResource|Failure|16\n"},
  };
  const std::vector<std::uint8_t> own = ReadResourceSection(u"/proc/self/exe");
  for (const FontCase& c : cases) {
    SCOPED_TRACE(c.what);
    const ChildResult result = RunInChild([&] {
      std::vector<ResourceItem> items = ParseResourceSection(own);
      for (const auto& [id, text] : c.texts) {
        std::erase_if(items, [&, id = id](const ResourceItem& i) { return i.typeId == RT_STRING_ID && i.id == id; });
        items.push_back({RT_STRING_ID, {}, id, {}, TextBytes(text)});
      }
      if (c.junkFont) items.push_back({RT_RCDATA_ID, {}, -1, u"JUNK", std::vector<std::uint8_t>(4096, 0x5A)});
      ReplaceModuleResources(BuildResourceSection(items));
      gBoxes->SetHandler([](const RecordedBox& box) {
        std::printf("%s|%s|%u\n", StringToUtf8(box.caption).c_str(), StringToUtf8(box.text).c_str(), box.type);
        std::fflush(stdout);
        return IDOK;
      });
      loadFonts();
      return 0;
    });
    EXPECT_TRUE(result.exited);
    EXPECT_EQ(result.code, c.exitCode);
    EXPECT_EQ(result.output, c.boxes);
  }
}

}  // namespace
