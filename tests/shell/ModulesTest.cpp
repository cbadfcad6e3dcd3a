// Whether a file is mapped into the process: found by what the file is, not by how it is named.

#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <string>

#include "ShellTestSupport.h"
#include "os/ScratchDir.h"
#include "platform/os/Modules.h"

namespace {

// Resolves the link to the real path, from which the tests derive their other spellings.
std::string ExecutablePath() { return std::filesystem::read_symlink("/proc/self/exe").string(); }

TEST(ShellModules, RunningExecutableIsFoundUnderEveryName) {
  ScratchDir scratch;
  const std::string exe = ExecutablePath();
  std::filesystem::create_symlink(exe, scratch.path() + "/launcher link");
  std::string upper = std::filesystem::path(exe).filename().string();
  // The parameter is unsigned char because toupper is undefined for negative values other than
  // EOF.
  std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
  const std::string otherCase = std::filesystem::path(exe).parent_path().string() + "/" + upper;
  // If this spelling existed as a file, the lookup could succeed without ignoring case and the
  // test would prove nothing.
  ASSERT_FALSE(std::filesystem::exists(otherCase));

  for (const std::string& name : {exe, std::string("/proc/self/exe"), scratch.path() + "/launcher link", otherCase}) {
    SCOPED_TRACE(name);
    EXPECT_NE(GetModuleHandleW(S(name)), nullptr);
  }
}

TEST(ShellModules, SharedLibraryIsFoundAtItsLowestAddress) {
  Dl_info info{};
  // dladdr names the library that holds fputs and the address it was loaded at. A library is
  // mapped in several segments, so the handle has to match the lowest one.
  ASSERT_NE(dladdr(reinterpret_cast<void*>(&std::fputs), &info), 0);
  ASSERT_NE(info.dli_fname, nullptr);
  EXPECT_EQ(reinterpret_cast<void*>(GetModuleHandleW(S(info.dli_fname))), info.dli_fbase);
}

TEST(ShellModules, FilesNotMappedAreNotFound) {
  ScratchDir scratch;
  const std::string exe = ExecutablePath();
  // The same bytes in another file are another file.
  std::filesystem::copy_file(exe, scratch.path() + "/copy of exe");
  scratch.write("notes.txt", "unrelated");
  // Besides the copy, this covers a file that was never mapped, a path that does not exist, a
  // directory and an empty name.
  for (const std::string& name : {scratch.path() + "/copy of exe", scratch.path() + "/notes.txt",
                                  scratch.path() + "/missing", std::filesystem::path(exe).parent_path().string(),
                                  std::string()}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(GetModuleHandleW(S(name)), nullptr);
  }
}

TEST(ShellModules, FollowsTheProcessesMappingsAsTheyChange) {
  ScratchDir scratch;
  scratch.write("data.bin", std::string(8192, 'x'));
  const std::string file = scratch.path() + "/data.bin";
  const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  void* mapped = mmap(nullptr, 8192, PROT_READ, MAP_PRIVATE, fd, 0);
  // A mapping outlives its descriptor, so the lookups below must work with the file no longer
  // open.
  close(fd);
  ASSERT_NE(mapped, MAP_FAILED);
  EXPECT_EQ(reinterpret_cast<void*>(GetModuleHandleW(S(file))), mapped);
  // Launcher paths may use "\" between names.
  std::string backslashed = file;
  std::replace(backslashed.begin(), backslashed.end(), '/', '\\');
  EXPECT_EQ(reinterpret_cast<void*>(GetModuleHandleW(S(backslashed))), mapped);
  munmap(mapped, 8192);
  // The file is still on disk, so a null result has to come from the mapping being gone. An answer
  // remembered from the earlier lookups would fail here.
  EXPECT_EQ(GetModuleHandleW(S(file)), nullptr);
}

}  // namespace
