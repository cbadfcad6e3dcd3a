// pngpack LIST OUTPUT
// Builds an image pack from a list of "key file" lines (see ImagePackBuilder.h).

#include <cstdio>
#include <exception>
#include <filesystem>
#include <vector>

#include "ImagePackBuilder.h"
#include "ToolFiles.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: pngpack LIST OUTPUT\n");
    return 2;
  }
  try {
    std::vector<std::filesystem::path> inputs;
    WriteFileBytes(argv[2], BuildImagePack(ReadImageList(argv[1], inputs)));
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "pngpack: %s\n", e.what());
    return 1;
  }
}
