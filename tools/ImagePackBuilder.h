#pragma once
// Builds the image pack the launcher's TPngPack reads: the PNG streams back to back from offset 0,
// then one 12-byte record (key, 0, offset; little-endian int32) per image in the same order, all
// XOR-ed with the 20-byte SHA-1 of that plain payload, which follows as the trailer.

#include <cstdint>
#include <filesystem>
#include <vector>

struct PackImage {
  std::int32_t key = 0;
  std::vector<std::uint8_t> png;
};

// Raises Exception for an empty list or a payload beyond 2 GiB.
std::vector<std::uint8_t> BuildImagePack(const std::vector<PackImage>& images);

// Reads a list file: one "key file" line per image, the file relative to the list's folder.
// Raises Exception naming the line at fault. Every file read is added to inputs.
std::vector<PackImage> ReadImageList(const std::filesystem::path& path, std::vector<std::filesystem::path>& inputs);
