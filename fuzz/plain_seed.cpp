// plain_seed settings|pack STORED PLAIN
// Undoes the scrambling of a settings block (settingsMask) or an image pack (its SHA-1 trailer), as
// the tools settingsblock and pngpack write them, giving the plain bytes the fuzz targets take.

#include <cstdint>
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#include "ToolFiles.h"
#include "app/SettingsMask.h"

int main(int argc, char** argv) {
  const std::string kind = argc == 4 ? argv[1] : "";
  if (kind != "settings" && kind != "pack") {
    std::fprintf(stderr, "usage: plain_seed settings|pack STORED PLAIN\n");
    return 2;
  }
  try {
    std::vector<std::uint8_t> bytes = ReadFileBytes(argv[2]);
    if (kind == "settings") {
      for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] ^= settingsMask[i & 0x1FF];
    } else {
      if (bytes.size() < 20) throw std::runtime_error("no trailer");
      const std::vector<std::uint8_t> trailer(bytes.end() - 20, bytes.end());
      bytes.resize(bytes.size() - 20);
      for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] ^= trailer[i % 20];
    }
    WriteFileBytes(argv[3], bytes);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "plain_seed: %s\n", e.what());
    return 1;
  }
}
