// The image pack reader on any pack the executable could carry, and every picture it holds through
// the PNG reader. The input is the plain payload (PNG streams, then the directory of 12-byte
// records); the target signs and scrambles it as the build's pngpack tool does, so that the digest
// check passes and the directory and the pictures are what is tried.

#include <openssl/evp.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzSupport.h"
#include "app/Pngpack.h"
#include "platform/graphics/PngImage.h"
#include "platform/os/Resources.h"
#include "platform/rtl/Exceptions.h"

namespace {

constexpr std::uint16_t packId = 1;

std::int32_t offsetAt(const std::uint8_t* record) {
  return static_cast<std::int32_t>(record[8] | record[9] << 8 | record[10] << 16 |
                                   static_cast<std::uint32_t>(record[11]) << 24);
}

// Whether the directory walk from the payload's end reaches a record at offset 0. Without one the
// reader ends the process by design (a damaged pack), which is no finding.
bool walkEnds(const std::uint8_t* payload, std::size_t size) {
  for (std::size_t end = size; end >= 12; end -= 12)
    if (offsetAt(payload + end - 12) == 0) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  FuzzBoxes();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (!walkEnds(data, size)) return 0;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digestSize = 0;
  EVP_Digest(size ? data : reinterpret_cast<const unsigned char*>(""), size, digest, &digestSize, EVP_sha1(),
             nullptr);
  std::vector<std::uint8_t> stored(data, data + size);
  for (std::size_t i = 0; i < size; ++i) stored[i] ^= digest[i % 20];
  stored.insert(stored.end(), digest, digest + 20);
  ReplaceModuleResources(BuildResourceSection({{RT_RCDATA_ID, {}, packId, {}, stored}}));

  TPngPack pack(MAKEINTRESOURCEW(packId));
  if (pack.Entries().empty() || pack.Entries().back().offset != 0) FuzzFault("the directory walk did not end at offset 0");
  for (const TEntry& entry : pack.Entries()) {
    TPngImage image;
    try {
      pack.GetImage(entry.key, &image);
    } catch (const Exception&) {
      continue;  // no PNG at that offset
    }
    if (image.Width() <= 0 || image.Height() <= 0) FuzzFault("a picture was read without a size");
  }
  return 0;
}
