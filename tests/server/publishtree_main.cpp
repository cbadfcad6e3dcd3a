// Turns a plain folder of game files into what the update server serves, for benchmarks and the
// demonstration: one ".bz2" file per game file and the "files.xml" list.
//   publishtree SOURCE ROOT [--timestamp T] [--self NAME]
// Every file gets the list timestamp T (default 1.0); --self adds a self entry describing SOURCE/NAME,
// which is then published like any other file but left out of the file entries.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "server/Fixtures.h"
#include "server/FileListBuilder.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  std::vector<std::string> positional;
  double timestamp = 1.0;
  std::string self;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--timestamp" && i + 1 < argc) timestamp = std::strtod(argv[++i], nullptr);
    else if (arg == "--self" && i + 1 < argc) self = argv[++i];
    else positional.push_back(arg);
  }
  if (positional.size() != 2) {
    std::fprintf(stderr, "usage: publishtree SOURCE ROOT [--timestamp T] [--self NAME]\n");
    return 2;
  }
  try {
    const fs::path source = positional[0], root = positional[1];
    fs::create_directories(root);
    std::vector<std::string> paths;
    for (const auto& e : fs::recursive_directory_iterator(source))
      if (e.is_regular_file()) paths.push_back(e.path().lexically_relative(source).generic_string());
    std::sort(paths.begin(), paths.end());

    FileListBuilder list;
    for (const std::string& p : paths) {
      std::string listPath = p;
      std::replace(listPath.begin(), listPath.end(), '/', '\\');
      const ListEntry entry = PublishFile(root, listPath, ReadFile(source / p), timestamp);
      if (p == self) list.Self(entry.path, entry.hash, entry.size);
      else list.Add(entry);
    }
    list.WriteTo(root);
    std::printf("%zu files published under %s\n", paths.size(), root.c_str());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "publishtree: %s\n", e.what());
    return 1;
  }
  return 0;
}
