/*
 * Saves small PNG images into a stream and loads them back, checking that each load consumes
 * exactly its own bytes. One templated routine writes two pictures and a marker back to back,
 * notes the position after each picture, then rewinds and compares the reader's position with
 * those notes. It runs on a memory stream and on a vector-backed one. A last test loads through a
 * picture object and counts its change notifications.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "platform/graphics/Picture.h"
#include "platform/graphics/PngImage.h"
#include "platform/rtl/MemoryStream.h"

namespace {

// A stream that is not a memory stream, so pictures take their general path.
class VectorStream : public TStream {
public:
  int64_t Read(void* buffer, int64_t count) override {
    // Past the end this goes negative, so the read gives 0 bytes; with 10 bytes held and pos 8,
    // asking for 4 gives 2.
    int64_t n = std::min<int64_t>(count, static_cast<int64_t>(bytes.size()) - pos);
    if (n <= 0) return 0;
    std::memcpy(buffer, bytes.data() + pos, static_cast<size_t>(n));
    pos += n;
    return n;
  }
  int64_t Write(const void* buffer, int64_t count) override {
    auto* p = static_cast<const uint8_t*>(buffer);
    // Grows only when the write passes the end: 3 bytes held, pos 2 and count 4 make 6. Earlier
    // writes inside the data overwrite it without shortening it.
    if (pos + count > static_cast<int64_t>(bytes.size())) bytes.resize(static_cast<size_t>(pos + count));
    std::memcpy(bytes.data() + pos, p, static_cast<size_t>(count));
    pos += count;
    return count;
  }
  int64_t Seek(int64_t offset, TSeekOrigin origin) override {
    // An offset from the end is added to the size, so -4 lands four bytes before it. The result is
    // not clamped.
    pos = origin == soFromBeginning ? offset : origin == soFromCurrent ? pos + offset : Size() + offset;
    return pos;
  }
  void SetSize(int64_t n) override { bytes.resize(static_cast<size_t>(n)); }
  int64_t Size() override { return static_cast<int64_t>(bytes.size()); }
  std::vector<uint8_t> bytes;
  int64_t pos = 0;
};

std::unique_ptr<TPngImage> Tinted(int w, int h, uint8_t red) {
  auto png = std::make_unique<TPngImage>();
  png->CreateBlank(COLOR_RGB, 8, w, h);
  // Pixels take three bytes with red last, hence the + 2.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) png->Scanline(y)[x * 3 + 2] = red;
  return png;
}

// Two pictures one after the other and a trailing marker, as pictures travel in a pack.
template <class Stream>
void ReadsPicturesOneAfterAnother() {
  Stream stream;
  Tinted(3, 2, 11)->SaveToStream(stream);
  const int64_t second = stream.Position();
  Tinted(5, 1, 22)->SaveToStream(stream);
  const int64_t end = stream.Position();
  const uint8_t marker[4] = {1, 2, 3, 4};
  stream.WriteBuffer(marker, 4);

  stream.SetPosition(0);
  TPngImage png;
  png.LoadFromStream(stream);
  EXPECT_EQ(png.Width(), 3);
  // A reader that buffered ahead and left the position there would make the next load start in the
  // wrong place.
  EXPECT_EQ(stream.Position(), second);
  png.LoadFromStream(stream);
  EXPECT_EQ(png.Width(), 5);
  EXPECT_EQ(png.Scanline(0)[2], 22);
  EXPECT_EQ(stream.Position(), end);

  // The marker is no picture: refused, position and image unchanged.
  EXPECT_THROW(png.LoadFromStream(stream), EInvalidGraphic);
  EXPECT_EQ(stream.Position(), end);
  EXPECT_EQ(png.Width(), 5);
}

}  // namespace

TEST(PngStream, ReadsExactlyOnePictureFromAMemoryStream) { ReadsPicturesOneAfterAnother<TMemoryStream>(); }

TEST(PngStream, ReadsExactlyOnePictureFromAnyStream) { ReadsPicturesOneAfterAnother<VectorStream>(); }

TEST(PngStream, PictureLoadingRaisesOnChange) {
  TMemoryStream stream;
  Tinted(4, 4, 9)->SaveToStream(stream);
  stream.SetPosition(0);
  TPicture picture;
  int changes = 0;
  picture.OnChange = [&](TObject* sender) {
    EXPECT_EQ(sender, &picture);
    ++changes;
  };
  picture.LoadFromStream(stream);
  EXPECT_EQ(changes, 1);
  EXPECT_NE(dynamic_cast<TPngImage*>(picture.Graphic()), nullptr);
  EXPECT_EQ(picture.Width(), 4);
}
