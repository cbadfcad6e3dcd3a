#pragma once
// Small helpers that build the server's fixture trees: bzip2 streams, digests and the files under a root.

#include <filesystem>
#include <string>

// One complete bzip2 stream (block size 900 kB) of data, as the update server stores each file.
std::string Bz2(const std::string& data);

// Unpacks every concatenated bzip2 stream in data; throws std::runtime_error when data is not bzip2 data.
std::string Bunzip2(const std::string& data);

// Writes Bz2(data) to path, creating its parent folders.
void WriteBz2(const std::filesystem::path& path, const std::string& data);

// Writes data as it is to path, creating its parent folders.
void WriteFile(const std::filesystem::path& path, const std::string& data);

// Reads a whole file; throws std::runtime_error when it cannot be opened.
std::string ReadFile(const std::filesystem::path& path);

// Lower-case hexadecimal MD5 digest of data, as the update list writes it.
std::string Md5Hex(const std::string& data);
