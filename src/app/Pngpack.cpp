#include "app/Pngpack.h"

#include <openssl/evp.h>

#include <cstring>

#include "platform/graphics/PngImage.h"
#include "platform/os/Process.h"
#include "platform/rtl/Exceptions.h"

namespace {

constexpr std::int64_t trailerSize = 20;
constexpr std::int64_t recordSize = 12;

std::int32_t get32(const std::uint8_t* p) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
                                   static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24);
}

}  // namespace

TPngPack::TPngPack(LPCWSTR name) { Load(name); }

TPngPack::~TPngPack() = default;

void TPngPack::Load(LPCWSTR name) {
  if (name == nullptr) return;
  stream.Clear();
  entries.clear();

  const HRSRC found = FindResourceW(HInstance, name, RT_RCDATA);
  const HGLOBAL loaded = found ? LoadResource(HInstance, found) : nullptr;
  if (!loaded) ExitProcess(1);
  const auto* stored = static_cast<const std::uint8_t*>(LockResource(loaded));
  const std::int64_t size = SizeofResource(HInstance, found);
  if (size < trailerSize) ExitProcess(1);  // no trailer: nothing can match
  const std::int64_t payloadSize = size - trailerSize;
  const std::uint8_t* trailer = stored + payloadSize;

  stream.SetSize(payloadSize);
  auto* plain = static_cast<std::uint8_t*>(stream.Memory());
  for (std::int64_t i = 0; i < payloadSize; ++i) plain[i] = stored[i] ^ trailer[i % trailerSize];

  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digestSize = 0;
  const bool hashed = EVP_Digest(payloadSize ? plain : reinterpret_cast<const unsigned char*>(""),
                                 static_cast<std::size_t>(payloadSize), digest, &digestSize, EVP_sha1(), nullptr) == 1;
  if (!hashed || digestSize != trailerSize || std::memcmp(digest, trailer, trailerSize) != 0) ExitProcess(1);
  FreeResource(loaded);

  // The directory is read from its end backwards to the record of the image at offset 0; a walk
  // that would leave the payload means a damaged pack.
  for (std::int64_t at = payloadSize - recordSize;; at -= recordSize) {
    if (at < 0) ExitProcess(1);
    const std::uint8_t* record = plain + at;
    entries.push_back({get32(record), get32(record + 4), get32(record + 8)});
    if (entries.back().offset == 0) break;
  }
  stream.SetPosition(0);
}

void TPngPack::GetImage(std::int32_t key, TPngImage* image) {
  for (const TEntry& entry : entries) {
    if (entry.key != key) continue;
    // A record before the payload's start holds no image; from the end the picture's own load
    // fails as for any other bytes that are no PNG, without reading outside the payload.
    stream.SetPosition(entry.offset < 0 ? stream.Size() : entry.offset);
    image->LoadFromStream(stream);
    return;
  }
  throw Exception(u"No such image!");
}
