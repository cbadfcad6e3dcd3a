// settingsblock VALUES OUTPUT
//   writes the scrambled settings block of a values file (see SettingsBlock.h).
// settingsblock --replace EXECUTABLE VALUES
//   gives a built executable that settings block in place of its own, keeping its other
//   resources: the ".rsrc" section is rewritten with objcopy (or $OBJCOPY) --update-section.

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "SettingsBlock.h"
#include "ToolFiles.h"
#include "app/SettingsMask.h"
#include "platform/os/Resources.h"

// POSIX leaves this declaration to the program; run passes it on so that the child gets the same
// environment.
extern char** environ;

namespace {

// Runs a program without a shell, so paths with blanks or quotes need no escaping, and returns
// only when it exited with status 0. The arguments are taken by value because posix_spawnp wants
// writable strings; the pointers stay valid as the vector is not changed afterwards.
void run(std::vector<std::string> arguments) {
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
    throw std::runtime_error("cannot start " + arguments[0]);
  int status = 0;
  // A signal may interrupt the wait before the child has ended, so only other errors give up.
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) throw std::runtime_error("lost " + arguments[0]);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error(arguments[0] + " failed");
}

// Reads the values file and the present section before anything is written, so a fault in either
// leaves the executable untouched. Only the settings item gets new bytes; the others are parsed
// and packed again with it.
void replaceSettings(const std::filesystem::path& executable, const std::filesystem::path& values) {
  const std::vector<std::uint8_t> block = BuildSettingsBlock(ReadSettingsValues(values));
  const std::vector<std::uint8_t> section = ReadResourceSection(Utf8ToString(executable.string()));
  if (section.empty()) throw std::runtime_error(executable.string() + " has no .rsrc section");

  std::vector<ResourceItem> items = ParseResourceSection(section);
  bool replaced = false;
  for (ResourceItem& item : items) {
    if (item.typeId == RT_RCDATA_ID && item.id == settingsResourceId) {
      item.data = block;
      replaced = true;
    }
  }
  // A section without this item gets it added at the end.
  if (!replaced) items.push_back({RT_RCDATA_ID, {}, settingsResourceId, {}, block});

  // The process id keeps runs at the same time from sharing a temporary file.
  const std::filesystem::path temporary = executable.string() + ".rsrc-" + std::to_string(getpid());
  WriteFileBytes(temporary, BuildResourceSection(items));
  // Taken as one program name, not as a command line with options; unset or empty means the
  // objcopy found on PATH.
  const char* objcopy = std::getenv("OBJCOPY");
  try {
    run({objcopy && *objcopy ? objcopy : "objcopy", "--update-section", ".rsrc=" + temporary.string(),
         executable.string()});
  } catch (...) {
    // The temporary file goes on failure too, and the original error is passed on.
    std::filesystem::remove(temporary);
    throw;
  }
  std::filesystem::remove(temporary);
}

}  // namespace

int main(int argc, char** argv) {
  // Three arguments are accepted only with --replace first; two are taken as VALUES and OUTPUT.
  const bool replace = argc == 4 && std::string(argv[1]) == "--replace";
  if (argc != 3 && !replace) {
    std::fprintf(stderr, "usage: settingsblock VALUES OUTPUT\n       settingsblock --replace EXECUTABLE VALUES\n");
    return 2;
  }
  try {
    if (replace)
      replaceSettings(argv[2], argv[3]);
    else
      WriteFileBytes(argv[2], BuildSettingsBlock(ReadSettingsValues(argv[1])));
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "settingsblock: %s\n", e.what());
    return 1;
  }
}
