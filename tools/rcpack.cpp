// rcpack MANIFEST OUTPUT [--depfile FILE]
// Packs the resources a manifest lists into the bytes of an ELF ".rsrc" section. With --depfile it
// also writes the files it read, in the make syntax build tools take as dependencies.

#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ResourceManifest.h"
#include "ToolFiles.h"

namespace {

std::string escaped(const std::string& path) {
  std::string out;
  for (const char c : path) {
    if (c == ' ' || c == '#' || c == '\\') out.push_back('\\');
    if (c == '$') out.push_back('$');
    out.push_back(c);
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && !(argc == 5 && std::string(argv[3]) == "--depfile")) {
    std::fprintf(stderr, "usage: rcpack MANIFEST OUTPUT [--depfile FILE]\n");
    return 2;
  }
  try {
    const std::filesystem::path manifest = std::filesystem::absolute(argv[1]);
    std::vector<std::filesystem::path> inputs{manifest};
    WriteFileBytes(argv[2], BuildResourceSection(ReadResourceManifest(manifest, inputs)));
    if (argc == 5) {
      std::ofstream depfile(argv[4], std::ios::trunc);
      depfile << escaped(argv[2]) << ":";
      for (const auto& input : inputs) depfile << " \\\n  " << escaped(std::filesystem::absolute(input).string());
      depfile << "\n";
      if (!depfile.flush()) throw std::runtime_error(std::string("Cannot write ") + argv[4]);
    }
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "rcpack: %s\n", e.what());
    return 1;
  }
}
