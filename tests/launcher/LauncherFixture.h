#pragma once
// The launcher's window on the headless backend: a TMainForm made from the launcher's own layout,
// which this test program carries among the launcher's resources, and a look at what the window
// keeps to itself (its text list, language and image pack).

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "app/MainWnd.h"
#include "controls/RegisterControls.h"
#include "platform/graphics/PngImage.h"
#include "platform/os/Resources.h"
#include "platform/rtl/StringList.h"
#include "support/TestMain.h"

// The window's private parts, for the tests only.
struct MainFormInternals {
  static TStringList& Lang(TMainForm& f) { return *f.lang; }
  static int Language(const TMainForm& f) { return f.language; }
  static TPngPack& Pack(TMainForm& f) { return f.pack; }
  static TBitmap& HitMask(TMainForm& f) { return *f.hitMask; }
  static void MakeRegion(TMainForm& f) { f.makeRegion(); }
  static void MakeHitMask(TMainForm& f) { f.makeHitMask(); }
};

// Windows made from the layout, freed after each test, and the test program's own resources given
// back when a test replaced them.
class LauncherWindow : public ::testing::Test {
protected:
  void SetUp() override {
    RegisterControlClasses();
    gBoxes->Clear();
  }
  void TearDown() override {
    MainForm = nullptr;
    MainFormFG = nullptr;
    dragHit = false;
    forms_.clear();
    if (replaced_) ReplaceModuleResources(OwnSection());
  }

  // A window made from the layout with its image pack loaded, as the working window has it before
  // its texts are applied.
  TMainForm& MakeForm() {
    forms_.push_back(std::make_unique<TMainForm>(nullptr));
    TMainForm& form = *forms_.back();
    MainFormInternals::Pack(form).Load(MAKEINTRESOURCEW(1));
    return form;
  }

  static const std::vector<std::uint8_t>& OwnSection() {
    static const std::vector<std::uint8_t> own = ReadResourceSection(u"/proc/self/exe");
    return own;
  }
  // The program's resources with the string-table texts changed: an empty text removes the id.
  void ReplaceTexts(const std::vector<std::pair<int, String>>& texts) {
    std::vector<ResourceItem> items = ParseResourceSection(OwnSection());
    for (const auto& [id, text] : texts) {
      std::erase_if(items, [&, id = id](const ResourceItem& item) { return item.typeId == RT_STRING_ID && item.id == id; });
      if (!text.empty()) items.push_back({RT_STRING_ID, {}, id, {}, Utf16Bytes(text)});
    }
    install(items);
  }
  // The program's resources with a settings block of these six values.
  void ReplaceSettings(const std::vector<String>& values) {
    std::vector<std::uint8_t> block;
    for (const String& value : values) {
      block.push_back(static_cast<std::uint8_t>(value.size() & 0xFF));
      block.push_back(static_cast<std::uint8_t>(value.size() >> 8));
      const std::vector<std::uint8_t> bytes = Utf16Bytes(value);
      block.insert(block.end(), bytes.begin(), bytes.end());
    }
    for (std::size_t i = 0; i < block.size(); ++i) block[i] ^= settingsMask[i & 0x1FF];
    std::vector<ResourceItem> items = ParseResourceSection(OwnSection());
    std::erase_if(items, [](const ResourceItem& item) {
      return item.typeId == RT_RCDATA_ID && item.id == settingsResourceId;
    });
    items.push_back({RT_RCDATA_ID, {}, settingsResourceId, {}, block});
    install(items);
  }

  static std::vector<std::uint8_t> Utf16Bytes(const String& text) {
    std::vector<std::uint8_t> bytes;
    for (char16_t c : text) {
      bytes.push_back(static_cast<std::uint8_t>(c & 0xFF));
      bytes.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    return bytes;
  }

private:
  void install(const std::vector<ResourceItem>& items) {
    ReplaceModuleResources(BuildResourceSection(items));
    replaced_ = true;
  }
  std::vector<std::unique_ptr<TMainForm>> forms_;
  bool replaced_ = false;
};

// Whether a picture shows exactly the pixels of the pack's image under key.
inline bool ShowsPackImage(TMainForm& form, const TGraphic* shown, int key) {
  auto* png = dynamic_cast<const TPngImage*>(shown);
  TPngImage expected;
  MainFormInternals::Pack(form).GetImage(key, &expected);
  if (!png || png->Width() != expected.Width() || png->Height() != expected.Height()) return false;
  for (int y = 0; y < png->Height(); ++y) {
    for (int x = 0; x < 3 * png->Width(); ++x)
      if (png->Scanline(y)[x] != expected.Scanline(y)[x]) return false;
    const std::uint8_t* a = png->AlphaScanline(y);
    const std::uint8_t* b = expected.AlphaScanline(y);
    if ((a == nullptr) != (b == nullptr)) return false;
    for (int x = 0; a && x < png->Width(); ++x)
      if (a[x] != b[x]) return false;
  }
  return true;
}
