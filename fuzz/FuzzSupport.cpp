/*
 * Gives fuzz targets a headless backend, a scratch folder and one way to report a broken promise.
 * Backend and folder are made on first use and kept in function-local statics, so repeated inputs
 * share them. Trouble with the folder ends in the same abort as a finding.
 */
#include "FuzzSupport.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

RecordingMessageBoxes& FuzzBoxes() {
  static RecordingMessageBoxes& boxes = InstallHeadlessBackend();
  return boxes;
}

namespace {

void removeScratch() {
  std::error_code ignored;
  std::filesystem::remove_all(FuzzScratchFolder(), ignored);
}

std::string makeScratch() {
  const char* tmp = getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/launcher-fuzz.XXXXXX";
  if (!mkdtemp(pattern.data())) FuzzFault("cannot make the scratch folder");
  return pattern;
}

}  // namespace

const std::string& FuzzScratchFolder() {
  // Never destroyed, so that it is still there when the exit handler removes the folder.
  static const std::string& folder = [] () -> const std::string& {
    const std::string& made = *new std::string(makeScratch());
    std::atexit(removeScratch);
    return made;
  }();
  return folder;
}

// The earlier directory is held as an open descriptor, so the way back doesn't depend on its path.
InScratchFolder::InScratchFolder() : previous_(open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
  if (previous_ < 0 || chdir(FuzzScratchFolder().c_str()) != 0) FuzzFault("cannot enter the scratch folder");
}

InScratchFolder::~InScratchFolder() {
  if (fchdir(previous_) != 0) FuzzFault("cannot leave the scratch folder");
  close(previous_);
}

void FuzzFault(std::string_view what) {
  // The view need not end in a zero byte, so its length is passed along.
  std::fprintf(stderr, "fuzz target: %.*s\n", static_cast<int>(what.size()), what.data());
  std::fflush(stderr);
  abort();
}
