/*
 * Checks how the launcher's settings are decoded from a resource block of six counted UTF-16
 * texts, and how loadSettings fills the global settings from that block and from the first bytes
 * of data.dat. Most tests build a block from six values, install it under settingsResourceId, then
 * read it through the Settings constructor or loadSettings. The constructor reports trouble by
 * throwing, while loadSettings turns it into a false result. The last tests read the program's own
 * resources instead, one of them in a copy whose block has been replaced by the tool.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "ResourceFixture.h"
#include "SettingsBlock.h"
#include "app/MainWnd.h"
#include "platform/os/MessageBox.h"
#include "platform/os/Process.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Paths.h"

namespace {

namespace fs = std::filesystem;

// Keeps four of the six values fixed so that a case varies just the fourth and fifth, which end up
// in noShortcut and startupFlag.
SettingsValues values(String fourth, String fifth) {
  return {u"first", u"https://a.example/", u"Game", std::move(fourth), std::move(fifth), u"system\\game.bin"};
}

class SettingsBlockTest : public WithResources {
protected:
  // Encodes the values and puts the bytes under the id that the tests later pass to Settings and
  // that loadSettings reads by itself.
  static void InstallBlock(const SettingsValues& v) { InstallRcdata(settingsResourceId, BuildSettingsBlock(v)); }
};

TEST_F(SettingsBlockTest, ValuesGoToTheirFieldsInBlockOrder) {
  // The four texts all differ, so two swapped fields would show. The flags are both "0" here and
  // are told apart by the next test.
  InstallBlock({u"reserved", u"https://updates.example.com/x/", u"Drakmoor", u"0", u"0", u"bin\\game.bin"});
  // The second argument is the timestamp, which comes from outside the block and must arrive in
  // storedTimestamp unchanged.
  const Settings read(settingsResourceId, 2.5);
  EXPECT_EQ(read.firstText, u"reserved");
  EXPECT_EQ(read.base, u"https://updates.example.com/x/");
  EXPECT_EQ(read.shortcutName, u"Drakmoor");
  EXPECT_FALSE(read.noShortcut);
  EXPECT_FALSE(read.startupFlag);
  EXPECT_EQ(read.gamePath, u"bin\\game.bin");
  EXPECT_EQ(read.storedTimestamp, 2.5);
  EXPECT_TRUE(gBoxes->Boxes().empty());
}

// Only the one-character text "0" clears a flag.
TEST_F(SettingsBlockTest, FlagsAreFalseOnlyForExactlyZero) {
  const struct {
    const char16_t* text;
    bool flag;
  } cases[] = {{u"0", false}, {u"", true}, {u"00", true}, {u" 0", true}, {u"1", true}, {u"0 ", true}};
  for (const auto& c : cases) {
    // One flag varies while the other stays "0", so reading the fourth value into the fifth's
    // field, or the reverse, fails on the cases that expect true.
    InstallBlock(values(c.text, u"0"));
    EXPECT_EQ(Settings(settingsResourceId, 0.0).noShortcut, c.flag) << StringToUtf8(c.text);
    InstallBlock(values(u"0", c.text));
    EXPECT_EQ(Settings(settingsResourceId, 0.0).startupFlag, c.flag) << StringToUtf8(c.text);
  }
}

TEST_F(SettingsBlockTest, SixEmptyValuesLoadWithBothFlagsSet) {
  const std::vector<std::uint8_t> block = BuildSettingsBlock({});
  // Each empty value is still written as a two-byte count of zero, so six of them take 6 * 2 = 12
  // bytes.
  ASSERT_EQ(block.size(), 12u);
  InstallRcdata(settingsResourceId, block);
  const Settings read(settingsResourceId, 0.0);
  // The joined text is empty only if all four parts are.
  EXPECT_EQ(read.firstText + read.base + read.shortcutName + read.gamePath, u"");
  // An empty text is not "0", so it counts as set.
  EXPECT_TRUE(read.noShortcut);
  EXPECT_TRUE(read.startupFlag);
}

TEST_F(SettingsBlockTest, BytesAfterTheSixthValueAreIgnored) {
  std::vector<std::uint8_t> block = BuildSettingsBlock(values(u"0", u"1"));
  // Read as a seventh value, 0xFF 0xFF would be a count of 65535 characters and run far past the
  // end, so a reader that went on after the sixth value would throw here.
  block.insert(block.end(), {0xFF, 0xFF, 0x12, 0x34, 0x00});
  InstallRcdata(settingsResourceId, block);
  const Settings read(settingsResourceId, 0.0);
  EXPECT_EQ(read.gamePath, u"system\\game.bin");
  EXPECT_FALSE(read.noShortcut);
  EXPECT_TRUE(read.startupFlag);
}

// A block cut anywhere, at a value's boundary or inside its count or its text, is refused
// without a box.
TEST_F(SettingsBlockTest, CutBlocksAreRefused) {
  const std::vector<std::uint8_t> whole = BuildSettingsBlock(values(u"0", u"0"));
  // Steps by single bytes from an empty block up to one byte less than the whole. The full size is
  // left out because that block is valid.
  for (std::size_t size = 0; size < whole.size(); ++size) {
    InstallRcdata(settingsResourceId, std::vector<std::uint8_t>(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size)));
    EXPECT_THROW(Settings(settingsResourceId, 0.0), Exception) << "cut at " << size;
  }
  EXPECT_TRUE(gBoxes->Boxes().empty());
}

// The bound is the block's end, not the memory behind it: a count that reaches past the end is
// refused and the cursor stays where it was.
TEST(ReadSettingsString, ReadsOnlyInsideTheBlock) {
  // Holds two values. Bytes 0 to 5 are the count 2, low byte first, and "hi"; bytes 6 to 13 are
  // the count 3 and "abc". A count is in characters of two bytes each, so the second value takes 2
  // + 3 * 2 = 8 bytes.
  const std::uint8_t memory[] = {2, 0, 'h', 0, 'i', 0, 3, 0, 'a', 0, 'b', 0, 'c', 0};
  const std::uint8_t* cursor = memory;
  EXPECT_EQ(readSettingsString(cursor, memory + 14), u"hi");
  EXPECT_EQ(cursor, memory + 6);
  // The array does hold the byte at index 13, so a reader that trusted the count over the given
  // end would succeed here.
  EXPECT_THROW(readSettingsString(cursor, memory + 13), Exception);  // text one byte short
  EXPECT_THROW(readSettingsString(cursor, memory + 7), Exception);   // count one byte short
  // Because a refused read leaves the cursor alone, the same value can be read again below with
  // the right end.
  EXPECT_EQ(cursor, memory + 6);
  EXPECT_EQ(readSettingsString(cursor, memory + 14), u"abc");
  EXPECT_EQ(cursor, memory + 14);
}

// The constructor does both things in order: the box tells the user, and the exception tells the
// caller.
TEST_F(SettingsBlockTest, MissingBlockShowsTheBoxThenRaises) {
  InstallRcdata(1, BuildSettingsBlock(values(u"0", u"0")));  // some other resource only
  try {
    Settings read(settingsResourceId, 0.0);
    // Reached only if the constructor returned normally. FAIL returns from the test, so the box
    // checks below run only after an exception was caught.
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), u"No resource!");
  }
  const std::vector<RecordedBox> boxes = gBoxes->Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, u"No settings. Please use Brisgen.exe");
  EXPECT_EQ(boxes[0].caption, u"Error");
  EXPECT_EQ(boxes[0].type, MB_ICONERROR | MB_OK);
}

// As at start-up: a launcher without its block shows the box once and ends with exit code 1,
// its settings left empty.
TEST_F(SettingsBlockTest, MissingBlockEndsStartUpWithExitCode1) {
  // ExitProcess ends the process that calls it, so the start-up sequence runs in a child whose
  // exit code and printed text are handed back for checking.
  const ChildResult child = RunInChild([] {
    ReplaceModuleResources({});
    const bool loaded = loadSettings();
    for (const RecordedBox& box : gBoxes->Boxes())
      std::printf("box %s|%s|%u\n", StringToUtf8(box.caption).c_str(), StringToUtf8(box.text).c_str(), box.type);
    std::printf("base [%s]\n", StringToUtf8(settings.base).c_str());
    // A successful load would fall through to the return and give code 0, so code 1 shows that
    // loadSettings returned false and did not throw.
    if (!loaded) ExitProcess(1);
    return 0;
  });
  EXPECT_TRUE(child.exited);
  EXPECT_EQ(child.code, 1);
  // The 16 is the box type in decimal: MB_ICONERROR is 0x10 and MB_OK adds nothing.
  EXPECT_EQ(child.output, "box Error|No settings. Please use Brisgen.exe|16\nbase []\n");
}

// "data.dat" lies in the game path's folder below the launcher's folder.
class DataDatTest : public SettingsBlockTest {
protected:
  void SetUp() override {
    SettingsBlockTest::SetUp();
    // The process id keeps test programs that run at the same time out of each other's folder. The
    // name stays relative because it is used twice, below launcherFolder and inside the block's
    // game path.
    folder = "settings-test-" + std::to_string(getpid());
    launcherFolder = fs::path(StringToUtf8(ExtractFilePath(ApplicationExeName())));
    fs::create_directories(launcherFolder / folder);
    // The game file itself is never created, as loadSettings needs only the folder part of this
    // path. The fourth value "1" is what AbsentFileGivesZero later sees as noShortcut.
    InstallBlock({u"", u"https://a.example/", u"", u"1", u"0", S(folder) + u"\\game.bin"});
  }
  void TearDown() override {
    // Takes whatever the test left in the folder with it, be it a plain data.dat or a socket.
    fs::remove_all(launcherFolder / folder);
    SettingsBlockTest::TearDown();
  }
  fs::path dataDat() const { return launcherFolder / folder / "data.dat"; }
  void writeDataDat(const std::vector<std::uint8_t>& content) const {
    // Opening for output truncates, so each call replaces the earlier content. The temporary
    // stream closes at the end of the statement, which puts the bytes in the file before
    // loadSettings opens it.
    std::ofstream(dataDat(), std::ios::binary).write(reinterpret_cast<const char*>(content.data()),
                                                      static_cast<std::streamsize>(content.size()));
  }

  std::string folder;
  fs::path launcherFolder;
};

// Builds the expected value for a short file: missing high bytes become zero, then the eight bytes
// are copied into a double unchanged. On a little-endian machine 0x11, 0x22, 0x33 give the double
// with the bit pattern 0x332211.
double fromBytes(std::vector<std::uint8_t> low) {
  low.resize(8, 0);
  double value;
  std::memcpy(&value, low.data(), 8);
  return value;
}

TEST_F(DataDatTest, AbsentFileGivesZero) {
  // A leftover value that loadSettings must overwrite; without it, a load that never touched the
  // field could pass.
  settings.storedTimestamp = 7.0;
  ASSERT_TRUE(loadSettings());
  EXPECT_EQ(settings.storedTimestamp, 0.0);
  EXPECT_EQ(settings.gamePath, S(folder) + u"\\game.bin");
  EXPECT_TRUE(settings.noShortcut);
}

TEST_F(DataDatTest, FirstEightBytesFillTheDoubleFromItsLowestByte) {
  const std::vector<std::uint8_t> content = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0xF6, 0x41, 0xAA, 0xBB, 0xCC, 0xDD};
  // Covers an empty file, one shorter than a double, an exact one and one with four bytes too
  // many, which must not count.
  for (const std::size_t size : {0, 3, 8, 12}) {
    writeDataDat({content.begin(), content.begin() + static_cast<std::ptrdiff_t>(size)});
    ASSERT_TRUE(loadSettings()) << size << " bytes";
    const std::vector<std::uint8_t> used(content.begin(), content.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(size, 8)));
    const double expected = fromBytes(used);
    // Compares bits, not values, since == would take -0.0 for 0.0 and would never match a NaN.
    EXPECT_EQ(std::memcmp(&settings.storedTimestamp, &expected, 8), 0) << size << " bytes";
  }
}

TEST_F(DataDatTest, GamePathWithoutFolderReadsFromTheLauncherFolder) {
  InstallBlock({u"", u"https://a.example/", u"", u"1", u"0", u"game.bin"});
  const fs::path own = launcherFolder / "data.dat";
  // The test writes and then deletes this file beside the launcher, so it must not touch one that
  // was already there.
  ASSERT_FALSE(fs::exists(own));
  // The highest bytes come last, which makes the bit pattern 0x3FF0000000000000. The length is
  // given because the text contains zero bytes.
  std::ofstream(own, std::ios::binary).write("\0\0\0\0\0\0\xF0\x3F", 8);  // 1.0
  const bool loaded = loadSettings();
  // Removed before the assertion, because a failing ASSERT leaves the test at once and would leave
  // the file behind.
  fs::remove(own);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(settings.storedTimestamp, 1.0);
}

// A socket exists as a file but cannot be opened, not even by root.
TEST_F(DataDatTest, ExistingFileThatCannotBeOpenedFails) {
  const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = dataDat().string();
  // sun_path is a small fixed array and strcpy also writes the closing zero, so the path must be
  // strictly shorter.
  ASSERT_LT(path.size(), sizeof address.sun_path) << "path too long for a socket";
  std::strcpy(address.sun_path, path.c_str());
  // Binding is what creates the file at this path. Closing the socket does not delete it; TearDown
  // does.
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  const bool loaded = loadSettings();
  close(sock);
  // Unlike an absent data.dat, which loads as zero, one that exists but can't be opened makes the
  // whole load fail.
  EXPECT_FALSE(loaded);
  EXPECT_TRUE(gBoxes->Boxes().empty());
}

TEST_F(SettingsBlockTest, InvalidBlockMakesLoadSettingsFail) {
  // A single byte is only half of a count, so the first read already fails.
  InstallRcdata(settingsResourceId, {0x01});
  EXPECT_FALSE(loadSettings());
  EXPECT_TRUE(gBoxes->Boxes().empty());
}

// The test program carries the shipped launcher's settings.
TEST(ShippedSettings, AreTheLaunchersOwn) {
  // No block is installed here, so loadSettings finds the one built into this program.
  ASSERT_TRUE(loadSettings());
  EXPECT_EQ(settings.firstText, u"");
  EXPECT_EQ(settings.base, u"https://updates.example.com/drakmoor/");
  EXPECT_EQ(settings.shortcutName, u"Drakmoor");
  EXPECT_FALSE(settings.noShortcut);
  EXPECT_FALSE(settings.startupFlag);
  EXPECT_EQ(settings.gamePath, u"system\\game.bin");
}

// Run by ReplacedAfterTheBuild in a copy of this program: prints what the copy carries.
TEST(ReplacedSettings, PrintOwn) {
  // In an ordinary run of all tests the variable is unset and this test is skipped;
  // CopyReadsTheNewBlock sets it for the copy.
  if (!std::getenv("RESOURCES_TESTS_PRINT_SETTINGS")) GTEST_SKIP() << "only run inside a copy";
  ASSERT_TRUE(loadSettings());
  std::printf("[%s|%s|%s|%d|%d|%s] %s\n", StringToUtf8(settings.firstText).c_str(), StringToUtf8(settings.base).c_str(),
              StringToUtf8(settings.shortcutName).c_str(), settings.noShortcut, settings.startupFlag,
              StringToUtf8(settings.gamePath).c_str(), StringToUtf8(LoadStr(1)).c_str());
}

TEST(ReplacedSettings, CopyReadsTheNewBlock) {
  const fs::path dir = fs::temp_directory_path() / ("replaced-settings-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const fs::path copy = dir / "launcher";
  // /proc/self/exe leads to the running program's own file. A copy is changed because Linux
  // refuses to write to a program that is being executed.
  fs::copy_file("/proc/self/exe", copy);
  // The quotes around "My Game " keep its trailing space, which a bare value would lose.
  std::ofstream(dir / "values.txt") << "first text = reserved\n"
                                       "base address = http://127.0.0.1:8080/patch/\n"
                                       "shortcut name = \"My Game \"\n"
                                       "shortcut flag = 1\n"
                                       "second flag = 0\n"
                                       "game path = bin\\run.bin\n";
  const std::string replace = std::string(SETTINGSBLOCK_TOOL) + " --replace " + copy.string() + " " + (dir / "values.txt").string();
  ASSERT_EQ(std::system(replace.c_str()), 0);

  // The filter matters as well as the variable: without it the copy would run this test too and
  // make a copy of itself in turn.
  const std::string run = "RESOURCES_TESTS_PRINT_SETTINGS=1 " + copy.string() +
                          " --gtest_filter=ReplacedSettings.PrintOwn 2>&1";
  FILE* pipe = popen(run.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
  // A skipped test also ends with status 0, so the printed text has to be checked as well.
  const int status = pclose(pipe);
  fs::remove_all(dir);
  EXPECT_EQ(status, 0) << output;
  // The string table, packed beside the block, stays.
  EXPECT_NE(output.find("[reserved|http://127.0.0.1:8080/patch/|My Game |1|0|bin\\run.bin] "
                        "Checking files, please wait..."),
            std::string::npos)
      << output;
}

}  // namespace
