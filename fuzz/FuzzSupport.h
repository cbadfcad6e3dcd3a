#pragma once
// What the fuzz targets share: the headless backend, so that message boxes are recorded instead of
// shown, and a scratch folder as the current directory for targets that write files.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/headless/Headless.h"

// Installs the headless backend at the first call; later calls return the same recorder.
RecordingMessageBoxes& FuzzBoxes();

// A fresh folder under $TMPDIR (or /tmp), made at the first call and removed when the process ends
// normally. A crashing run leaves it for a look.
const std::string& FuzzScratchFolder();

// Makes the scratch folder the current directory while it lives, for code that writes files by
// relative names; the earlier one comes back afterwards, so that libFuzzer's own relative paths
// (corpus folders, artifacts) keep their meaning.
class InScratchFolder {
public:
  InScratchFolder();
  ~InScratchFolder();
  InScratchFolder(const InScratchFolder&) = delete;
  InScratchFolder& operator=(const InScratchFolder&) = delete;

private:
  int previous_ = -1;
};

// A broken promise of the code under test: printed, then the process aborts so that libFuzzer keeps
// the input as a crash.
[[noreturn]] void FuzzFault(std::string_view what);

// The input as a byte string, for the readers that take one.
inline std::string_view FuzzBytes(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}
