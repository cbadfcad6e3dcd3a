#pragma once
// Layout documents for the tests: PNG pictures as base64 text, a document around a form's content,
// resources put into the running test program, and a check that nothing stays csLoading.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/RegisterControls.h"
#include "forms/FormsTestSupport.h"
#include "platform/forms/Form.h"
#include "platform/forms/LayoutLoader.h"
#include "platform/os/Resources.h"
#include "support/TestMain.h"

inline std::string Base64(const std::vector<uint8_t>& bytes) {
  static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    const uint32_t n = (uint32_t{bytes[i]} << 16) | (i + 1 < bytes.size() ? uint32_t{bytes[i + 1]} << 8 : 0) |
                       (i + 2 < bytes.size() ? uint32_t{bytes[i + 2]} : 0);
    out += digits[(n >> 18) & 63];
    out += digits[(n >> 12) & 63];
    out += i + 1 < bytes.size() ? digits[(n >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? digits[n & 63] : '=';
  }
  return out;
}

// The PNG file of a solid picture (alpha < 0: without an alpha channel).
inline std::vector<uint8_t> SolidPngBytes(int w, int h, TColor c, int alpha = -1) {
  return SolidPng(w, h, c, alpha)->SaveToBytes();
}
inline std::string SolidPngBase64(int w, int h, TColor c, int alpha = -1) {
  return Base64(SolidPngBytes(w, h, c, alpha));
}

// A whole document: the root object of that class and name around the content.
inline std::string Document(const std::string& formClass, const std::string& formName, const std::string& content) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<object class=\"" + formClass + "\" name=\"" + formName +
         "\">\n" + content + "</object>\n";
}

inline std::string Prop(const std::string& name, const std::string& value) {
  return "<property name=\"" + name + "\" value=\"" + value + "\"/>\n";
}

// The colour of a picture's top-left pixel, clNone when it holds no PNG.
inline TColor PngFirstPixel(const TGraphic* g) {
  auto* png = dynamic_cast<const TPngImage*>(g);
  if (!png || png->Width() == 0) return clNone;
  const uint8_t* px = png->Scanline(0);
  return RGB(px[2], px[1], px[0]);
}

// Every layout test runs with the launcher's controls registered and with no resources but the
// ones it puts in.
class LayoutFixture : public ::testing::Test {
protected:
  void SetUp() override {
    gBoxes->Clear();
    RegisterControlClasses();
  }
  void TearDown() override { ReplaceModuleResources({}); }

  // RCDATA resources by name.
  static void InstallResources(const std::vector<std::pair<String, std::vector<uint8_t>>>& named) {
    std::vector<ResourceItem> items;
    for (const auto& [name, data] : named) items.push_back({RT_RCDATA_ID, {}, -1, name, data});
    ReplaceModuleResources(BuildResourceSection(items));
  }

  // Neither the form nor anything it owns is left loading.
  static void ExpectNothingLoading(const TForm& form) {
    EXPECT_EQ(form.ComponentState() & csLoading, 0u) << "the form";
    for (int i = 0; i < form.ComponentCount(); ++i)
      EXPECT_EQ(form.Components(i)->ComponentState() & csLoading, 0u) << StringToUtf8(form.Components(i)->Name());
  }
};
