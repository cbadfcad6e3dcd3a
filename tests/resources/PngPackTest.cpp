#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "ImagePackBuilder.h"
#include "ResourceFixture.h"
#include "app/Pngpack.h"
#include "platform/graphics/PngImage.h"
#include "platform/rtl/Exceptions.h"

namespace {

// A small opaque picture whose size tells which one it is.
std::vector<std::uint8_t> png(int width, int height) {
  TPngImage image;
  image.CreateBlank(COLOR_RGB, 8, width, height);
  return image.SaveToBytes();
}

std::vector<std::uint8_t> sha1(const std::vector<std::uint8_t>& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha1(), nullptr);
  return {digest, digest + size};
}

// A stored pack of any plain payload, scrambled and sealed the way the launcher checks it.
std::vector<std::uint8_t> seal(std::vector<std::uint8_t> payload) {
  const std::vector<std::uint8_t> trailer = sha1(payload);
  for (std::size_t i = 0; i < payload.size(); ++i) payload[i] ^= trailer[i % 20];
  payload.insert(payload.end(), trailer.begin(), trailer.end());
  return payload;
}

void appendRecord(std::vector<std::uint8_t>& out, std::int32_t key, std::int32_t offset) {
  for (const std::int32_t value : {key, 0, offset})
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(value) >> (8 * i)));
}

std::int32_t get32(const std::uint8_t* p) {
  return static_cast<std::int32_t>(p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24);
}

struct Size {
  int width, height;
  bool operator==(const Size&) const = default;
};

Size imageSize(TPngPack& pack, std::int32_t key) {
  TPngImage image;
  pack.GetImage(key, &image);
  return {image.Width(), image.Height()};
}

class PngPackTest : public WithResources {
protected:
  static void InstallPack(std::vector<std::uint8_t> stored) { InstallRcdata(1, std::move(stored)); }

  // Loading the pack in a child: its exit code (0 when it loaded) and the boxes it showed.
  static ChildResult LoadInChild() {
    return RunInChild([] {
      TPngPack pack(MAKEINTRESOURCEW(1));
      std::printf("%zu boxes", gBoxes->Boxes().size());
      return 0;
    });
  }
};

// Reads the builder's output without TPngPack: the trailer unscrambles the payload and is its
// SHA-1; the images lie back to back from offset 0, followed by their records in list order.
TEST_F(PngPackTest, BuilderWritesImagesDirectoryAndTrailer) {
  const std::vector<std::uint8_t> first = png(3, 2), second = png(5, 1);
  const std::vector<std::uint8_t> stored = BuildImagePack({{-1, first}, {50, second}});
  ASSERT_EQ(stored.size(), first.size() + second.size() + 24 + 20);
  const std::vector<std::uint8_t> trailer(stored.end() - 20, stored.end());
  std::vector<std::uint8_t> plain(stored.begin(), stored.end() - 20);
  for (std::size_t i = 0; i < plain.size(); ++i) plain[i] ^= trailer[i % 20];
  EXPECT_EQ(sha1(plain), trailer);
  EXPECT_TRUE(std::equal(first.begin(), first.end(), plain.begin()));
  EXPECT_TRUE(std::equal(second.begin(), second.end(), plain.begin() + static_cast<std::ptrdiff_t>(first.size())));
  const std::uint8_t* directory = plain.data() + first.size() + second.size();
  EXPECT_EQ(get32(directory), -1);
  EXPECT_EQ(get32(directory + 8), 0);
  EXPECT_EQ(get32(directory + 12), 50);
  EXPECT_EQ(get32(directory + 20), static_cast<std::int32_t>(first.size()));
  EXPECT_THROW(BuildImagePack({}), Exception);
  EXPECT_THROW(BuildImagePack({{1, png(1, 1)}, {2, {}}}), Exception);
}

TEST_F(PngPackTest, FindsEveryImageByKey) {
  InstallPack(BuildImagePack({{-1, png(9, 6)}, {50, png(3, 3)}, {7, png(2, 5)}}));
  TPngPack pack(MAKEINTRESOURCEW(1));
  ASSERT_EQ(pack.Entries().size(), 3u);
  EXPECT_EQ(pack.Entries().back().offset, 0);  // read from the end back to offset 0
  EXPECT_EQ(imageSize(pack, -1), (Size{9, 6}));
  EXPECT_EQ(imageSize(pack, 50), (Size{3, 3}));
  EXPECT_EQ(imageSize(pack, 7), (Size{2, 5}));
  TPngImage image;
  try {
    pack.GetImage(51, &image);
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), u"No such image!");
  }
}

TEST_F(PngPackTest, NullNameChangesNothing) {
  TPngPack empty(nullptr);
  TPngImage image;
  EXPECT_THROW(empty.GetImage(-1, &image), Exception);
  EXPECT_TRUE(empty.Entries().empty());

  InstallPack(BuildImagePack({{-1, png(4, 4)}}));
  TPngPack pack(MAKEINTRESOURCEW(1));
  pack.Load(nullptr);
  EXPECT_EQ(imageSize(pack, -1), (Size{4, 4}));
}

TEST_F(PngPackTest, LoadingTwiceGivesTheSameDirectory) {
  InstallPack(BuildImagePack({{1, png(1, 1)}, {2, png(2, 2)}}));
  TPngPack pack(MAKEINTRESOURCEW(1));
  pack.Load(MAKEINTRESOURCEW(1));
  EXPECT_EQ(pack.Entries().size(), 2u);
  EXPECT_EQ(imageSize(pack, 2), (Size{2, 2}));
}

TEST_F(PngPackTest, SingleRecordAtOffsetZero) {
  InstallPack(BuildImagePack({{-1, png(6, 1)}}));
  TPngPack pack(MAKEINTRESOURCEW(1));
  ASSERT_EQ(pack.Entries().size(), 1u);
  EXPECT_EQ(imageSize(pack, -1), (Size{6, 1}));
}

TEST_F(PngPackTest, OfSharedKeysTheRecordStoredLastWins) {
  InstallPack(BuildImagePack({{5, png(1, 1)}, {5, png(2, 1)}, {6, png(3, 1)}}));
  TPngPack pack(MAKEINTRESOURCEW(1));
  EXPECT_EQ(imageSize(pack, 5), (Size{2, 1}));
}

// Records before the first one with offset 0 met going backwards are never read.
TEST_F(PngPackTest, WalkStopsAtTheFirstOffsetZero) {
  std::vector<std::uint8_t> payload = png(2, 2);
  appendRecord(payload, 8, 12345);  // never read
  appendRecord(payload, 1, 0);
  InstallPack(seal(payload));
  TPngPack pack(MAKEINTRESOURCEW(1));
  ASSERT_EQ(pack.Entries().size(), 1u);
  EXPECT_EQ(imageSize(pack, 1), (Size{2, 2}));
}

TEST_F(PngPackTest, ImageBytesThatAreNoPngRaise) {
  std::vector<std::uint8_t> payload = png(2, 2);
  appendRecord(payload, 1, 0);
  appendRecord(payload, 2, 3);  // inside the first picture
  InstallPack(seal(payload));
  TPngPack pack(MAKEINTRESOURCEW(1));
  TPngImage image;
  EXPECT_ANY_THROW(pack.GetImage(2, &image));
}

// A record pointing before the payload's start has no image bytes: the load fails like any
// other that finds no PNG stream, and reads nothing outside the payload.
TEST_F(PngPackTest, OffsetsBeforeThePayloadRaise) {
  for (const std::int32_t offset : {-1, -4096, INT32_MIN}) {
    std::vector<std::uint8_t> payload = png(2, 2);
    appendRecord(payload, 2, offset);
    appendRecord(payload, 1, 0);
    std::swap_ranges(payload.end() - 24, payload.end() - 12, payload.end() - 12);  // offset 0 first
    InstallPack(seal(payload));
    const ChildResult child = RunInChild([] {
      TPngPack pack(MAKEINTRESOURCEW(1));
      TPngImage image;
      try {
        pack.GetImage(2, &image);
      } catch (const Exception&) {
        return 3;
      }
      return 0;
    });
    EXPECT_TRUE(child.exited && child.code == 3) << offset << ": " << child.exited << " " << child.code;
  }
}

TEST_F(PngPackTest, SoundPackLoadsInAChild) {
  InstallPack(BuildImagePack({{1, png(1, 1)}, {2, png(2, 1)}}));
  const ChildResult child = LoadInChild();
  EXPECT_TRUE(child.exited);
  EXPECT_EQ(child.code, 0);
}

// Any single changed byte, of the payload or the trailer, fails the digest: exit code 1, no box.
TEST_F(PngPackTest, EveryFlippedByteEndsTheProcess) {
  const std::vector<std::uint8_t> stored = BuildImagePack({{1, png(1, 1)}, {2, png(2, 1)}});
  for (std::size_t i = 0; i < stored.size(); ++i) {
    std::vector<std::uint8_t> damaged = stored;
    damaged[i] ^= 0x01;
    InstallPack(damaged);
    const ChildResult child = LoadInChild();
    EXPECT_TRUE(child.exited && child.code == 1 && child.output.empty()) << "byte " << i << ": " << child.code;
  }
}

TEST_F(PngPackTest, DamagedPacksEndTheProcess) {
  std::vector<std::uint8_t> noZeroOffset = png(2, 2);
  appendRecord(noZeroOffset, 1, 4);  // walks back out of the payload
  std::vector<std::uint8_t> cutRecord = {1, 2, 3, 4, 5, 6, 7, 8};  // shorter than one record
  const struct {
    const char* what;
    std::vector<std::uint8_t> stored;
  } cases[] = {
      {"empty resource", {}},
      {"19 bytes", std::vector<std::uint8_t>(19, 0)},
      {"empty payload", seal({})},
      {"payload shorter than a record", seal(cutRecord)},
      {"no record with offset 0", seal(noZeroOffset)},
  };
  for (const auto& c : cases) {
    InstallPack(c.stored);
    const ChildResult child = LoadInChild();
    EXPECT_TRUE(child.exited && child.code == 1 && child.output.empty()) << c.what << ": " << child.code;
  }
  Install({});  // no pack at all
  const ChildResult child = LoadInChild();
  EXPECT_TRUE(child.exited && child.code == 1 && child.output.empty()) << "missing: " << child.code;
}

// The test program carries the launcher's pack: the background and both languages' buttons.
TEST(ShippedPack, HoldsTheWindowsPictures) {
  TPngPack pack(MAKEINTRESOURCEW(1));
  EXPECT_EQ(imageSize(pack, -1), (Size{900, 645}));
  for (const int base : {0, 100}) {
    for (int key = base + 50; key <= base + 52; ++key) EXPECT_EQ(imageSize(pack, key), (Size{31, 31})) << key;
    for (int key = base + 53; key <= base + 55; ++key) EXPECT_EQ(imageSize(pack, key), (Size{212, 52})) << key;
  }
  TPngImage background;
  pack.GetImage(-1, &background);
  EXPECT_EQ(background.ColorType(), COLOR_RGBALPHA);
}

}  // namespace
