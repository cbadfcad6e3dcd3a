#pragma once
// The image pack: PNG pictures the window takes by key (its background, the start and full-check
// buttons per language), carried scrambled in one resource of the executable. The stored resource
// is the payload XOR-ed with its 20-byte trailer, and the trailer is the SHA-1 of the plain payload.
// The payload holds the PNG streams and, at its end, a directory of TEntry records.

#include <cstdint>
#include <vector>

#include "platform/os/Resources.h"
#include "platform/rtl/MemoryStream.h"

class TPngImage;

// One 12-byte directory record, three little-endian int32 values.
struct TEntry {
  std::int32_t key = 0;
  std::int32_t reserved = 0;
  std::int32_t offset = 0;  // of the image's PNG stream from the payload's start
};

class TPngPack {
public:
  // Starts empty and loads the named pack; a null name leaves it empty.
  explicit TPngPack(LPCWSTR name);
  ~TPngPack();
  TPngPack(const TPngPack&) = delete;
  TPngPack& operator=(const TPngPack&) = delete;

  // Replaces the contents with the named pack (RT_RCDATA; a name or MAKEINTRESOURCEW id). A null
  // name changes nothing. A missing pack, a digest that differs from the trailer or a directory
  // that would lead outside the payload ends the process with exit code 1 and no message.
  void Load(LPCWSTR name);
  // Loads the image stored under key into image; of records sharing a key, the one stored last
  // wins. Raises Exception "No such image!" when no record has the key.
  void GetImage(std::int32_t key, TPngImage* image);

  // The directory from its last record back to the one with offset 0.
  const std::vector<TEntry>& Entries() const { return entries; }

private:
  TMemoryStream stream;  // the plain payload
  std::vector<TEntry> entries;
};
