// Paths written the Windows way reach the files on disk: either separator, and any letter case
// where no exact name exists.

#include <gtest/gtest.h>

#include <cwctype>
#include <filesystem>

#include "ScratchDir.h"
#include "platform/os/Files.h"
#include "platform/os/NativePath.h"

namespace {

// Every test starts with the scratch folder as current directory and exactly one file in it,
// Data/Sub/File.txt, so the relative paths below resolve inside that folder.
class CaseMatching : public ::testing::Test {
protected:
  void SetUp() override { scratch.write("Data/Sub/File.txt", "content"); }

  // A failed open comes back as text such as "<error 2>", so a mismatch shows the error code in
  // the test's output. The buffer holds 64 bytes, so longer files would be cut.
  std::string readAll(const String& path) {
    const HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return "<error " + std::to_string(GetLastError()) + ">";
    std::string content(64, '\0');
    DWORD read = 0;
    ReadFile(file, content.data(), static_cast<DWORD>(content.size()), &read, nullptr);
    CloseHandle(file);
    content.resize(read);
    return content;
  }

  void writeAll(const String& path, const std::string& content) {
    const HANDLE file = CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    // A fatal assertion leaves only this helper; the calling test goes on to its own checks.
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << GetLastError();
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr));
    CloseHandle(file);
  }

  // Counts direct children only, without descending, so a duplicate that differs in case shows up
  // as one entry more.
  static size_t entriesIn(const std::string& dir) {
    return std::distance(std::filesystem::directory_iterator(dir), {});
  }

  ScratchDir scratch;
};

TEST_F(CaseMatching, NativePathResolvesEachName) {
  // The name is the single byte FF, which is not UTF-8. The last case below checks that a path
  // with U+FFFD does not match it and is merely encoded.
  scratch.write("\xFF.txt", "not UTF-8");
  struct Case {
    String path;
    std::string native;
  };
  // Each name is matched in turn until one is missing, and the rest then stays as written:
  // data\absent\X.txt gives Data, then absent/X.txt. Repeated separators collapse, a trailing one
  // stays, and "dat" does not match Data by prefix.
  const Case cases[] = {
      {u"Data/Sub/File.txt", "Data/Sub/File.txt"},
      {u"data\\sub\\file.TXT", "Data/Sub/File.txt"},
      {u"DATA\\\\sub//FILE.txt", "Data/Sub/File.txt"},
      {u"data\\", "Data/"},
      {u"data\\absent\\X.txt", "Data/absent/X.txt"},
      {u"data\\absent\\sub\\file.txt", "Data/absent/sub/file.txt"},
      {u"dat", "dat"},
      {u"data\\..\\DATA\\sub", "Data/../Data/Sub"},
      {u".\\data", "./Data"},
      {u"\uFFFD.txt", "\xEF\xBF\xBD.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(StringToUtf8(c.path));
    EXPECT_EQ(NativePath(c.path), c.native);
  }
}

TEST_F(CaseMatching, AbsolutePathsMatchFromTheRoot) {
  String upper = Utf8ToString(scratch.path());
  // Uppercasing the whole path turns /tmp into /TMP too, so matching has to begin at the root and
  // not at the scratch folder.
  for (char16_t& c : upper) c = static_cast<char16_t>(std::towupper(c));
  EXPECT_EQ(NativePath(upper + u"\\DATA\\SUB\\FILE.TXT"), scratch.path() + "/Data/Sub/File.txt");
  EXPECT_EQ(NativePath(u"\\"), "/");
}

TEST_F(CaseMatching, LastNameCanBeKeptAsWritten) {
  // With false, the folders still take their names from disk, but the last name is left alone even
  // though File.txt exists.
  EXPECT_EQ(NativePath(u"data\\sub\\FILE.TXT", false), "Data/Sub/FILE.TXT");
}

TEST_F(CaseMatching, FilesOpenUnderAnyCase) {
  EXPECT_EQ(readAll(u"data\\sub\\file.TXT"), "content");
  EXPECT_TRUE(FileExists(u"DATA/SUB/FILE.TXT"));
  EXPECT_TRUE(DirectoryExists(u"data\\SUB"));
  EXPECT_FALSE(FileExists(u"data\\sub\\file.txt2"));
}

TEST_F(CaseMatching, CreatingRewritesTheExistingFileOfAnotherCase) {
  writeAll(u"DATA\\SUB\\FILE.TXT", "new");
  EXPECT_EQ(scratch.read("Data/Sub/File.txt"), "new");
  // One entry proves that no FILE.TXT was made beside File.txt.
  EXPECT_EQ(entriesIn("Data/Sub"), 1u);
}

TEST_F(CaseMatching, NewFilesGoIntoTheExistingFolders) {
  writeAll(u"data\\sub\\New.txt", "n");
  EXPECT_TRUE(ForceDirectories(u"DATA\\sub\\Deeper"));
  EXPECT_EQ(scratch.read("Data/Sub/New.txt"), "n");
  EXPECT_TRUE(std::filesystem::is_directory("Data/Sub/Deeper"));
  // Data is still the only entry: a new folder named data or DATA would make it two.
  EXPECT_EQ(entriesIn("."), 1u);
}

TEST_F(CaseMatching, ExactNameIsPreferred) {
  scratch.write("a", "lower");
  scratch.write("A", "upper");
  EXPECT_EQ(readAll(u"a"), "lower");
  EXPECT_EQ(readAll(u"A"), "upper");
}

TEST_F(CaseMatching, LettersBeyondAsciiMatchToo) {
  scratch.write("Ärger-Σ.txt", "umlaut");
  // Both Ä and Σ differ in case from the stored name, so folding ASCII letters alone would not
  // find the file.
  EXPECT_EQ(readAll(S("äRGER-σ.TXT")), "umlaut");
}

}  // namespace
