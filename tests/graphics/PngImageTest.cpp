/*
 * Tests TPngImage from both sides: decoding PNG files that EncodeFixture wrote, and saving,
 * copying, resizing and clearing images made in memory. Pixels are checked through Scanline, which
 * gives blue, green, red bytes, and AlphaScanline, which is null when the image has no alpha row.
 * The fixtures hold samples in file order (red, green, blue), so expected values appear reversed.
 * Broken, oversized or misplaced input must end in EInvalidGraphic.
 */
#include <gtest/gtest.h>

#include <limits>
#include <memory>

#include <cstring>

#include <zlib.h>

#include "PngFixture.h"
#include "platform/graphics/PngImage.h"
#include "platform/rtl/MemoryStream.h"

namespace {

// Encodes the fixture and loads the result. The encoded bytes are gone on return, so the pixel
// checks made afterwards rely on the image owning its data.
std::unique_ptr<TPngImage> Decode(const PngFixture& f) {
  std::vector<uint8_t> bytes = EncodeFixture(f);
  auto png = std::make_unique<TPngImage>();
  png->LoadFromBytes(bytes.data(), bytes.size());
  return png;
}

// One expected pixel, in the byte order of a Scanline row rather than that of the file.
struct Pixel {
  uint8_t b, g, r;
  int alpha;  // -1: no alpha row
};

// A fixture with what the decoded image must report. colorType and bitDepth are those of the file,
// even though the rows come out as 8-bit blue, green, red.
struct DecodeCase {
  const char* name;
  PngFixture file;
  unsigned colorType;
  unsigned bitDepth;
  TPngTransparencyMode mode;
  Pixel first, second;
};

// Two-pixel images of every kind the launcher may meet; each row of the table gives the decoded
// colour bytes (blue, green, red) and alpha of both pixels.
std::vector<DecodeCase> Cases() {
  std::vector<DecodeCase> cases;
  // Takes the fixture by value, so setting the 2 x 1 size here leaves the caller's copy untouched
  // and it can serve as the base of a later case.
  auto add = [&](const char* name, PngFixture f, unsigned depth, TPngTransparencyMode mode, Pixel a, Pixel b) {
    f.width = 2;
    f.height = 1;
    cases.push_back({name, f, static_cast<unsigned>(f.colorType), depth, mode, a, b});
  };
  PngFixture rgb;
  rgb.colorType = 2;
  rgb.rows = {10, 20, 30, 200, 150, 100};
  add("rgb8", rgb, 8, ptmNone, {30, 20, 10, -1}, {100, 150, 200, -1});

  PngFixture rgba;
  rgba.colorType = 6;
  rgba.rows = {10, 20, 30, 0, 200, 150, 100, 128};
  add("rgba8", rgba, 8, ptmPartial, {30, 20, 10, 0}, {100, 150, 200, 128});

  PngFixture rgb16;
  rgb16.colorType = 2;
  rgb16.bitDepth = 16;
  rgb16.rows = {0xFF, 0xFF, 0x80, 0x00, 0x00, 0x00, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC};
  // Each 16-bit sample comes down to one byte: 0x8000 gives 128 and 0x1234 gives 0x12. BitDepth
  // still reports 16.
  add("rgb16", rgb16, 16, ptmNone, {0, 128, 255, -1}, {0x9A, 0x56, 0x12, -1});

  PngFixture palette;
  palette.colorType = 3;
  palette.palette = {255, 0, 0, 0, 0, 255};
  palette.trnsAlpha = {64};  // the second entry has no alpha entry: opaque
  palette.rows = {0, 1};
  // Alpha 64 is neither 0 nor 255, which makes the mode partial. Palette transparency shows up in
  // the mode alone; there is no alpha row, hence the -1.
  add("palette partial tRNS", palette, 8, ptmPartial, {0, 0, 255, -1}, {255, 0, 0, -1});

  PngFixture paletteBit = palette;
  // With nothing but fully transparent and fully opaque entries the mode is ptmBit.
  paletteBit.trnsAlpha = {0, 255};
  add("palette binary tRNS", paletteBit, 8, ptmBit, {0, 0, 255, -1}, {255, 0, 0, -1});

  PngFixture palette4 = palette;
  palette4.bitDepth = 4;
  palette4.trnsAlpha.clear();
  // The high four bits are the left pixel: 0x10 means index 1 (blue), then index 0 (red).
  palette4.rows = {0x10};
  add("palette 4-bit opaque", palette4, 4, ptmNone, {255, 0, 0, -1}, {0, 0, 255, -1});

  PngFixture grey;
  grey.colorType = 0;
  grey.rows = {7, 250};
  add("grey8", grey, 8, ptmNone, {7, 7, 7, -1}, {250, 250, 250, -1});

  PngFixture grey16;
  grey16.colorType = 0;
  grey16.bitDepth = 16;
  grey16.rows = {0x40, 0x00, 0xFF, 0xFF};
  add("grey16", grey16, 16, ptmNone, {64, 64, 64, -1}, {255, 255, 255, -1});

  PngFixture grey1;
  grey1.colorType = 0;
  grey1.bitDepth = 1;
  // The leftmost pixel is the highest bit, so 0x40 starts with 0 and 1. The single bit is
  // stretched to the full range: 1 becomes 255.
  grey1.rows = {0x40};  // 0, 1
  add("grey1", grey1, 1, ptmNone, {0, 0, 0, -1}, {255, 255, 255, -1});

  PngFixture greyAlpha;
  greyAlpha.colorType = 4;
  greyAlpha.rows = {90, 255, 180, 10};
  add("grey+alpha", greyAlpha, 8, ptmPartial, {90, 90, 90, 255}, {180, 180, 180, 10});

  PngFixture rgbKey = rgb;
  rgbKey.hasTrnsColor = true;
  // The key equals the second pixel's colour. That pixel keeps its colour bytes and no alpha row
  // appears; the key is visible in the mode alone.
  rgbKey.trnsRed = 200;
  rgbKey.trnsGreen = 150;
  rgbKey.trnsBlue = 100;
  add("rgb transparent colour", rgbKey, 8, ptmBit, {30, 20, 10, -1}, {100, 150, 200, -1});

  PngFixture interlaced = rgba;
  // In Adam7 order the first pixel travels in pass 1 and the second in pass 6, yet both must land
  // in the same row as in the plain file.
  interlaced.interlaced = true;
  add("rgba8 interlaced", interlaced, 8, ptmPartial, {30, 20, 10, 0}, {100, 150, 200, 128});
  return cases;
}

}  // namespace

TEST(PngImage, DecodesEveryKindToBgrRowsAndAlphaRows) {
  for (const DecodeCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    auto pngOwner = Decode(c.file);
  TPngImage& png = *pngOwner;
    // The size is asserted first because the checks below read two pixels straight from the row.
    ASSERT_EQ(png.Width(), 2);
    ASSERT_EQ(png.Height(), 1);
    EXPECT_EQ(png.ColorType(), c.colorType);
    EXPECT_EQ(png.BitDepth(), c.bitDepth);
    EXPECT_EQ(png.TransparencyMode(), c.mode);
    const uint8_t* row = png.Scanline(0);
    const Pixel expected[2] = {c.first, c.second};
    for (int x = 0; x < 2; ++x) {
      EXPECT_EQ(row[x * 3 + 0], expected[x].b) << "pixel " << x;
      EXPECT_EQ(row[x * 3 + 1], expected[x].g) << "pixel " << x;
      EXPECT_EQ(row[x * 3 + 2], expected[x].r) << "pixel " << x;
    }
    const uint8_t* alpha = png.AlphaScanline(0);
    // The first pixel's alpha decides for the whole case, so a table row must use -1 for both
    // pixels or for neither.
    if (c.first.alpha < 0) {
      EXPECT_EQ(alpha, nullptr);
    } else {
      ASSERT_NE(alpha, nullptr);
      EXPECT_EQ(alpha[0], c.first.alpha);
      EXPECT_EQ(alpha[1], c.second.alpha);
    }
  }
}

TEST(PngImage, RowsOfALargerImageAreTopDown) {
  PngFixture f;
  f.width = 3;
  f.height = 4;
  f.colorType = 6;
  // Each pixel carries its own position: red is y, green is x, alpha is 10 * y + x. The pixel at x
  // 2, y 3 is stored as 3, 2, 9, 32, so swapped or flipped rows show at once.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 3; ++x) f.rows.insert(f.rows.end(), {uint8_t(y), uint8_t(x), 9, uint8_t(10 * y + x)});
  auto pngOwner = Decode(f);
  TPngImage& png = *pngOwner;
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 3; ++x) {
      EXPECT_EQ(png.Scanline(y)[x * 3 + 2], y);
      EXPECT_EQ(png.Scanline(y)[x * 3 + 1], x);
      EXPECT_EQ(png.AlphaScanline(y)[x], 10 * y + x);
    }
}

TEST(PngImage, RefusesDataThatIsNoPng) {
  TPngImage png;
  const uint8_t garbage[] = {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0};
  EXPECT_THROW(png.LoadFromBytes(garbage, sizeof garbage), EInvalidGraphic);

  PngFixture f;
  f.width = 2;
  f.height = 1;
  f.rows = {1, 2, 3, 4, 5, 6};
  std::vector<uint8_t> bytes = EncodeFixture(f);
  // The closing IEND chunk takes 12 bytes, so cutting 20 also removes the last 8 bytes of the
  // chunk before it.
  EXPECT_THROW(png.LoadFromBytes(bytes.data(), bytes.size() - 20), EInvalidGraphic);
  bytes[bytes.size() / 2] ^= 0xFF;  // breaks a chunk's CRC
  EXPECT_THROW(png.LoadFromBytes(bytes.data(), bytes.size()), EInvalidGraphic);
}

// A header alone may ask for any size: a picture beyond the reader's limits is refused before a
// single pixel is allocated, not turned into an allocation of terabytes.
TEST(PngImage, HeadersAskingForHugePicturesAreRefused) {
  // Appends one PNG chunk: length, four-letter type, data and CRC. The CRC covers type and data
  // but not the length, which is why start is taken after the length is written.
  auto chunk = [](std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data) {
    auto be32 = [&](uint32_t v) {
      for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
    };
    be32(static_cast<uint32_t>(data.size()));
    const size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    be32(static_cast<uint32_t>(crc32(0, out.data() + start, static_cast<uInt>(out.size() - start))));
  };
  // At 4 bytes a pixel the first size would need 4,000,000,000,000 bytes and the last 100,000,000.
  // {16385, 1} would need just 65,540, yet it is expected to be refused too.
  const struct {
    uint32_t width, height;
  } sizes[] = {{1000000, 1000000}, {30000, 30000}, {16385, 1}, {5000, 5000}};
  for (const auto& size : sizes) {
    std::vector<uint8_t> bytes = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> ihdr;
    for (uint32_t v : {size.width, size.height})
      for (int shift = 24; shift >= 0; shift -= 8) ihdr.push_back(static_cast<uint8_t>(v >> shift));
    ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});  // 8-bit RGBA
    chunk(bytes, "IHDR", ihdr);
    chunk(bytes, "IEND", {});
    TPngImage png;
    EXPECT_THROW(png.LoadFromBytes(bytes.data(), bytes.size()), EInvalidGraphic) << size.width << " x " << size.height;
    // A refused load must not leave a size behind with no pixels to go with it.
    EXPECT_TRUE(png.Empty());
  }
}

TEST(PngImage, StreamPositionOutsideTheDataIsRefused) {
  PngFixture f;
  f.width = 1;
  f.height = 1;
  f.rows = {1, 2, 3};
  const std::vector<uint8_t> bytes = EncodeFixture(f);
  TMemoryStream stream;
  stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  // Three positions lie before the data, one of them as far down as -2^62. The last is exactly the
  // end, where no byte is left to read.
  for (const int64_t position : {int64_t{-1}, int64_t{-4096}, std::numeric_limits<int64_t>::min() / 2,
                                 static_cast<int64_t>(bytes.size())}) {
    TPngImage png;
    stream.SetPosition(position);
    EXPECT_THROW(png.LoadFromStream(stream), EInvalidGraphic) << position;
  }
}

TEST(PngImage, RemoveTransparencyMakesTheImageOpaque) {
  PngFixture rgba;
  rgba.width = 2;
  rgba.height = 1;
  rgba.colorType = 6;
  rgba.rows = {10, 20, 30, 0, 200, 150, 100, 128};
  auto pngOwner = Decode(rgba);
  TPngImage& png = *pngOwner;
  png.RemoveTransparency();
  EXPECT_EQ(png.TransparencyMode(), ptmNone);
  EXPECT_EQ(png.AlphaScanline(0), nullptr);
  EXPECT_EQ(png.ColorType(), COLOR_RGB);
  // Byte 2 is the red of the first pixel. It stays 10 although that pixel was fully transparent
  // before.
  EXPECT_EQ(png.Scanline(0)[2], 10);  // colours stay

  PngFixture palette;
  palette.width = 2;
  palette.height = 1;
  palette.colorType = 3;
  palette.palette = {255, 0, 0, 0, 0, 255};
  palette.trnsAlpha = {0, 255};
  palette.rows = {0, 1};
  auto palOwner = Decode(palette);
  TPngImage& pal = *palOwner;
  pal.RemoveTransparency();
  EXPECT_EQ(pal.TransparencyMode(), ptmNone);
  // A palette image keeps its colour type, unlike RGBA, which turns into COLOR_RGB when its alpha
  // rows go.
  EXPECT_EQ(pal.ColorType(), COLOR_PALETTE);
}

TEST(PngImage, ResizeKeepsTheTopLeftWithItsAlpha) {
  TPngImage png;
  png.CreateBlank(COLOR_RGBALPHA, 8, 3, 3);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x) {
      png.Scanline(y)[x * 3] = static_cast<uint8_t>(10 * y + x);
      png.AlphaScanline(y)[x] = static_cast<uint8_t>(100 + 10 * y + x);
    }
  // Narrower and taller at once: column 2 is dropped and row 3 is new. The pixel at x 1, y 2 must
  // still hold blue 21 and alpha 121.
  png.Resize(2, 4);
  ASSERT_EQ(png.Width(), 2);
  ASSERT_EQ(png.Height(), 4);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 2; ++x) {
      EXPECT_EQ(png.Scanline(y)[x * 3], 10 * y + x);
      EXPECT_EQ(png.AlphaScanline(y)[x], 100 + 10 * y + x);
    }
  // The added row is zero in colour and alpha, so it starts out transparent.
  EXPECT_EQ(png.Scanline(3)[0], 0);
  EXPECT_EQ(png.AlphaScanline(3)[1], 0);
  EXPECT_EQ(png.TransparencyMode(), ptmPartial);
}

TEST(PngImage, AssignAndCloneAreDeep) {
  TPngImage a;
  a.CreateBlank(COLOR_RGBALPHA, 8, 2, 2);
  a.Scanline(1)[3] = 77;
  a.AlphaScanline(1)[1] = 66;
  TPngImage b;
  b.Assign(&a);
  auto c = a.Clone();
  // The original is changed only after both copies exist; a copy sharing its rows would show 1 and
  // 2 instead of 77 and 66.
  a.Scanline(1)[3] = 1;
  a.AlphaScanline(1)[1] = 2;
  for (TPngImage* copy : {&b, static_cast<TPngImage*>(c.get())}) {
    EXPECT_EQ(copy->Width(), 2);
    EXPECT_EQ(copy->Scanline(1)[3], 77);
    ASSERT_NE(copy->AlphaScanline(1), nullptr);
    EXPECT_EQ(copy->AlphaScanline(1)[1], 66);
    EXPECT_EQ(copy->ColorType(), COLOR_RGBALPHA);
  }
  b.Assign(nullptr);
  EXPECT_TRUE(b.Empty());
}

TEST(PngImage, SavedFilesReadBackAsTheyWere) {
  struct Case {
    unsigned colorType, bitDepth;
    TPngTransparencyMode mode;
  } cases[] = {{COLOR_RGB, 8, ptmNone}, {COLOR_RGBALPHA, 8, ptmPartial}, {COLOR_GRAYSCALE, 16, ptmNone},
               {COLOR_GRAYSCALEALPHA, 8, ptmPartial}, {COLOR_PALETTE, 8, ptmNone}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.colorType * 100 + c.bitDepth);
    TPngImage png;
    png.CreateBlank(c.colorType, c.bitDepth, 5, 3);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 5; ++x) {
        // Values run from 0 to 162 and differ for all 15 pixels, so the palette case needs 15
        // colours and fits one palette.
        uint8_t v = static_cast<uint8_t>(40 * x + y);
        // A grey file stores one sample per pixel, so the three colour bytes must be equal to
        // survive the round trip. The other types get a differing red to reveal swapped channels.
        bool grey = c.colorType == COLOR_GRAYSCALE || c.colorType == COLOR_GRAYSCALEALPHA;
        uint8_t* p = png.Scanline(y) + x * 3;
        p[0] = v;
        p[1] = v;
        p[2] = grey ? v : static_cast<uint8_t>(255 - v);
        if (png.AlphaScanline(y)) png.AlphaScanline(y)[x] = static_cast<uint8_t>(x * 50);
      }
    std::vector<uint8_t> bytes = png.SaveToBytes();
    TPngImage back;
    back.LoadFromBytes(bytes.data(), bytes.size());
    EXPECT_EQ(back.ColorType(), c.colorType);
    EXPECT_EQ(back.BitDepth(), c.bitDepth);
    EXPECT_EQ(back.TransparencyMode(), c.mode);
    ASSERT_EQ(back.Width(), 5);
    ASSERT_EQ(back.Height(), 3);
    for (int y = 0; y < 3; ++y) {
      // 15 bytes are 5 pixels of 3 bytes; anything a row may hold beyond them is not compared.
      EXPECT_EQ(0, std::memcmp(back.Scanline(y), png.Scanline(y), 15)) << "row " << y;
      if (png.AlphaScanline(y)) {
        EXPECT_EQ(0, std::memcmp(back.AlphaScanline(y), png.AlphaScanline(y), 5));
      }
    }
  }
}

TEST(PngImage, PaletteTransparencySurvivesSaving) {
  PngFixture f;
  f.width = 3;
  f.height = 1;
  f.colorType = 3;
  f.palette = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  f.trnsAlpha = {255, 0, 90};
  f.rows = {0, 1, 2};
  auto pngOwner = Decode(f);
  TPngImage& png = *pngOwner;
  std::vector<uint8_t> bytes = png.SaveToBytes();
  TPngImage back;
  back.LoadFromBytes(bytes.data(), bytes.size());
  EXPECT_EQ(back.ColorType(), COLOR_PALETTE);
  EXPECT_EQ(back.TransparencyMode(), ptmPartial);
  // Byte 8 is the red of the third pixel, which comes from the palette entry 7, 8, 9.
  EXPECT_EQ(back.Scanline(0)[8], 7);
}
