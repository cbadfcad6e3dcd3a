/*
 * Turns a list of keyed PNG files into one scrambled byte pack. ReadImageList loads the files in
 * list order and BuildImagePack lays them out, so the list decides both the order of the streams
 * and that of the directory records. Errors leave both functions as exceptions, and nothing is
 * written to disk here.
 */
#include "ImagePackBuilder.h"

#include <openssl/evp.h>

#include <cstring>
#include <string>

#include "ToolFiles.h"
#include "platform/rtl/Exceptions.h"

namespace {

void append32(std::vector<std::uint8_t>& out, std::int32_t value) {
  const auto bits = static_cast<std::uint32_t>(value);
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
}

}  // namespace

std::vector<std::uint8_t> BuildImagePack(const std::vector<PackImage>& images) {
  if (images.empty()) throw Exception(u"An image pack needs at least one image");
  std::vector<std::uint8_t> pack;
  std::vector<std::int32_t> offsets;
  for (const PackImage& image : images) {
    // Only the first image may sit at offset 0: the launcher's directory walk stops at the first
    // such record it meets going backwards, which an empty image would otherwise make.
    if (image.png.empty()) throw Exception(u"An image of a pack is empty");
    // Keeps each offset within a positive int32, the widest value its directory record can hold.
    if (pack.size() + image.png.size() > 0x7FFFFFFFu) throw Exception(u"Image pack too large");
    offsets.push_back(static_cast<std::int32_t>(pack.size()));
    pack.insert(pack.end(), image.png.begin(), image.png.end());
  }
  // Images of 100 and 50 bytes get offsets 0 and 100; with two 12-byte records and the digest the
  // pack is 194 bytes long.
  for (std::size_t i = 0; i < images.size(); ++i) {
    append32(pack, images[i].key);
    append32(pack, 0);
    append32(pack, offsets[i]);
  }

  // The digest has to be taken before the XOR and appended after it, so that the trailer itself
  // stays unscrambled.
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digestSize = 0;
  if (EVP_Digest(pack.data(), pack.size(), digest, &digestSize, EVP_sha1(), nullptr) != 1 || digestSize != 20)
    throw Exception(u"SHA-1 failed");
  for (std::size_t i = 0; i < pack.size(); ++i) pack[i] ^= digest[i % 20];
  pack.insert(pack.end(), digest, digest + 20);
  return pack;
}

std::vector<PackImage> ReadImageList(const std::filesystem::path& path, std::vector<std::filesystem::path>& inputs) {
  std::vector<PackImage> images;
  const std::vector<std::string> lines = ReadTextLines(path);
  for (std::size_t n = 0; n < lines.size(); ++n) {
    if (IsIgnoredLine(lines[n])) continue;
    const std::vector<std::string> fields = SplitFields(lines[n], 2);
    std::size_t used = 0;
    int key = 0;
    try {
      key = std::stoi(fields.at(0), &used);
    } catch (const std::exception&) {
      used = 0;
    }
    // std::stoi accepts "12x" and sets used to 2, which the comparison with the field's length
    // rejects. A failed parse leaves used at 0, which no field matches.
    if (fields.size() != 2 || used != fields[0].size())
      throw Exception(S(path.string() + ":" + std::to_string(n + 1) + ": expected \"key file\""));
    const std::filesystem::path file = path.parent_path() / fields[1];
    inputs.push_back(file);
    images.push_back({key, ReadFileBytes(file)});
  }
  return images;
}
