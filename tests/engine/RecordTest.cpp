// The progress record and its application, the transfer texts, compression and the folders of a pass.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "EngineTestSupport.h"
#include "PassControls.h"
#include "Units/DownloaderThread.h"
#include "controls/ALProgressBar.h"
#include "controls/ImgBtn.h"
#include "passrun/EnglishTexts.h"
#include "platform/forms/Label.h"
#include "platform/rtl/Exceptions.h"
#include "../os/ScratchDir.h"

namespace {

// Keeps every call in order instead of drawing anything, so a test can check both how many updates
// reached the taskbar and which pair of numbers each one carried.
struct RecordingTaskbar : ITaskbarList3 {
  std::vector<std::pair<uint64_t, uint64_t>> values;
  std::vector<TBPFLAG> states;
  void SetProgressValue(HWND, uint64_t completed, uint64_t totalValue) override {
    values.emplace_back(completed, totalValue);
  }
  void SetProgressState(HWND, TBPFLAG state) override { states.push_back(state); }
};

// A thread object that is never started: its record is applied by hand, on this (main) thread.
struct RecordFixture : ::testing::Test, PassControls {
  RecordFixture() { thread = MakeThread(); }
  RecordingTaskbar recorder;
  // Declared last, so it is destroyed first, while the recorder and the controls in the
  // PassControls base still exist.
  std::unique_ptr<TDownloaderThread> thread;
};

TEST_F(RecordFixture, AppliesOnlyWhatIsDirtyAndTheLastValue) {
  // Set after the thread was made and still seen by it, as is the null assigned further down: the
  // pointer is looked up at each apply, not once at construction.
  taskbar = &recorder;
  thread->ApplyFields();
  EXPECT_TRUE(recorder.values.empty());
  EXPECT_EQ(totalBar.Max, 100);

  // Each setter returns the record, so calls chain. Setting a field twice before one apply leaves
  // only the later value, here 4 and "two".
  thread->fields.SetFilePosition(3).SetFilePosition(4).SetStatusText(u"one").SetStatusText(u"two");
  thread->ApplyFields();
  EXPECT_EQ(fileBar.Position, 4);
  EXPECT_EQ(status.Caption(), u"two");
  EXPECT_TRUE(recorder.values.empty());
  // Applying clears the flags; a flag left set would make the next apply write the old value
  // again.
  EXPECT_FALSE(thread->fields.filePositionDirty || thread->fields.statusTextDirty);

  // The taskbar gets the new position against the maximum before the new one.
  thread->fields.SetTotalMax(10).SetTotalPosition(5);
  thread->ApplyFields();
  ASSERT_EQ(recorder.values.size(), 1u);
  // The maximum was set first, yet the pair is 5 of 100 and not 5 of 10. The order of the setter
  // calls does not matter: the position is applied before the maximum.
  EXPECT_EQ(recorder.values[0], (std::pair<uint64_t, uint64_t>{5, 100}));
  EXPECT_EQ(totalBar.Max, 10);

  // A maximum alone does not reach the taskbar; without one the bar still moves.
  thread->fields.SetTotalMax(20);
  thread->ApplyFields();
  EXPECT_EQ(recorder.values.size(), 1u);
  taskbar = nullptr;
  thread->fields.SetTotalPosition(7).SetDownloadText(u"d").SetSpeedText(u"s");
  thread->ApplyFields();
  EXPECT_EQ(totalBar.Position, 7);
  EXPECT_EQ(amount.Caption(), u"d");
  EXPECT_EQ(speed.Caption(), u"s");
}

TEST_F(RecordFixture, ButtonsFollowFinished) {
  thread->finished = false;
  thread->UpdateButtons();
  EXPECT_FALSE(start.Enabled());
  EXPECT_FALSE(fullCheck.Enabled());
  thread->finished = true;
  thread->UpdateButtons();
  EXPECT_TRUE(start.Enabled());
  EXPECT_TRUE(fullCheck.Enabled());
}

TEST_F(RecordFixture, ListStringRaisesOutsideTheList) {
  EXPECT_EQ(listString(&lang, 4), u"Downloading ");
  try {
    // The count is the first index past the end. The 18 in the message means the valid indexes are
    // 0 to 17.
    listString(&lang, lang.Count());
    ADD_FAILURE() << "no error";
  } catch (const EListError& e) {
    EXPECT_EQ(e.Message(), u"List index out of bounds (18)");
  }
}

TEST(TransferTexts, SpeedUnitIsChosenByValue) {
  // The unit is picked from the unrounded speed and only then is the number rounded. So 999.6 is
  // still below 1000 and prints as "1000 B/s", and 999999 stays in KB/s as "1000 KB/s".
  const std::pair<double, const char*> cases[] = {
      {0, "0 B/s"},          {999.6, "1000 B/s"},    {1000, "1 KB/s"},          {999999, "1000 KB/s"},
      {1000000, "1.0 MB/s"}, {750000, "750 KB/s"},   {2.5e6, "2.5 MB/s"},
  };
  for (const auto& [speed, text] : cases) EXPECT_EQ(speedString(speed), text) << speed;
}

TEST(Compression, ReservesTheWorstCaseAndReturnsTheStream) {
  const std::string names = "a\\b.txt.bz2*c.txt.bz2";
  const AnsiString packed = compressText(names.data(), static_cast<unsigned>(names.size()), 9, 0, 0);
  EXPECT_EQ(Bunzip2(packed), names);
  std::string random(100, '\0');
  // 97 is odd, so the bytes repeat only after 256 steps and these 100 all differ (13, 110, 207, 48
  // and so on). With nothing to shrink, the stream comes out longer than its input.
  for (size_t i = 0; i < random.size(); ++i) random[i] = static_cast<char>(i * 97 + 13);
  const AnsiString packedRandom = compressText(random.data(), 100, 9, 0, 0);
  EXPECT_LE(packedRandom.size(), 702u);
  EXPECT_EQ(Bunzip2(packedRandom), random);
}

std::vector<File> entriesWith(std::initializer_list<const char16_t*> paths) {
  std::vector<File> entries;
  for (const char16_t* p : paths) {
    File f;
    f.path = p;
    f.size = 1;
    entries.push_back(f);
  }
  // The default entry with an empty path closes the list, as it does for the transfer phase.
  entries.push_back(File());
  return entries;
}

TEST(Directories, MadeParentsFirstOnce) {
  ScratchDir dir;
  gBoxes->Clear();
  // "a" is needed twice and must not fail the second time. "Data" and "data" count as one folder,
  // and the first spelling is the one made.
  EXPECT_TRUE(makeDirectories(entriesWith({u"a\\b\\c.txt", u"a\\d.txt", u"top.txt", u"Data\\x", u"data\\y"})));
  EXPECT_TRUE(fs::is_directory("a/b"));
  EXPECT_TRUE(fs::is_directory("Data"));
  EXPECT_FALSE(fs::exists("data"));
  EXPECT_TRUE(gBoxes->Boxes().empty());

  dir.write("plain", "file");
  EXPECT_FALSE(makeDirectories(entriesWith({u"plain\\x.txt"})));
  const auto boxes = gBoxes->Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, u"plain");
  // The caption is the Windows error code, and 183 is ERROR_ALREADY_EXISTS: a plain file holds the
  // name. A folder already there is no error.
  EXPECT_EQ(boxes[0].caption, u"183");
  EXPECT_EQ(boxes[0].type, MB_OK);
  gBoxes->Clear();

  // A path that begins with "\" needs a folder without a name, which cannot be made.
  EXPECT_FALSE(makeDirectories(entriesWith({u"\\x.txt"})));
  ASSERT_EQ(gBoxes->Boxes().size(), 1u);
  EXPECT_EQ(gBoxes->Boxes()[0].text, u"");
  gBoxes->Clear();
}

TEST(Digest, Md5FileAndItsBox) {
  ScratchDir dir;
  gBoxes->Clear();
  std::string data(200000, 'm');
  dir.write("f.bin", data);
  uint8_t digest[16];
  ASSERT_TRUE(md5File(u"f.bin", digest));
  const std::string hex = Md5Hex(data);
  // The constructor turns the hex digits into the 16 raw bytes that md5File also yields, so the
  // two can be compared directly.
  File expected(false, false, u"f.bin", hex, 1, 0.0);
  EXPECT_EQ(std::memcmp(digest, expected.hash, 16), 0);
  EXPECT_TRUE(gBoxes->Boxes().empty());

  EXPECT_FALSE(md5File(u"absent.bin", digest));
  const auto boxes = gBoxes->Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, u"absent.bin");
  // Code 2 is ERROR_FILE_NOT_FOUND.
  EXPECT_EQ(boxes[0].caption, u"2");
  EXPECT_EQ(boxes[0].type, MB_OK);
  gBoxes->Clear();
}

}  // namespace
