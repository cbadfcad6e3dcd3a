// The stream writer fed by hand on this (main) thread, block by block as libcurl hands them over, and
// the order in which the check phase leaves the entries.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <limits>
#include <memory>
#include <vector>

#include "EngineTestSupport.h"
#include "PassControls.h"
#include "Units/DownloaderThread.h"
#include "controls/ALProgressBar.h"
#include "controls/ImgBtn.h"
#include "passrun/EnglishTexts.h"
#include "platform/forms/Label.h"
#include "platform/os/Process.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/Paths.h"
#include "../os/ScratchDir.h"
#include "Units/TransferState.h"  // last: its names are short

namespace {

// An entry for content; its size is the length of the served stream unless given.
File entryOf(const std::string& path, const std::string& content, int64_t size) {
  return File(false, false, S(path), Md5Hex(content), size, 0.0);
}
File entryOf(const std::string& path, const std::string& content) {
  return entryOf(path, content, static_cast<int64_t>(Bz2(content).size()));
}

// Text that bzip2 cannot shrink much, so that a stream spans many of its own bytes.
std::string RandomText(size_t count, unsigned seed) {
  std::string text;
  for (size_t i = 0; i < count; ++i) text += static_cast<char>('a' + (seed = seed * 1103515245 + 12345) % 26);
  return text;
}

// A thread object that is never started, in a fresh current directory.
class StreamWriterTest : public ::testing::Test, protected PassControls {
protected:
  StreamWriterTest() {
    thread = MakeThread();
    gBoxes->Clear();
  }
  ~StreamWriterTest() override {
    if (thread->file != INVALID_HANDLE_VALUE) CloseHandle(thread->file);
    gBoxes->Clear();
  }

  // A new transfer phase over list and the sentinel, as the download phase starts one.
  void Begin(std::vector<File> list) {
    entries = std::move(list);
    entries.push_back(File());
    thread->current = entries.data();
    thread->received = 0;
    thread->total = 0;
    for (const File& e : entries) thread->total += e.size;
  }
  // One block as libcurl hands it over, and the request's end: 0 when the writer refused it.
  size_t Feed(std::string block) {
    const size_t taken = onFileData(block.data(), 1, block.size(), thread.get());
    CURLcode result = taken == block.size() ? CURLE_OK : CURLE_WRITE_ERROR;
    finishFileData(result);
    return result == CURLE_OK ? taken : 0;
  }

  ScratchDir dir;
  std::unique_ptr<TDownloaderThread> thread;
  std::vector<File> entries;
};

TEST_F(StreamWriterTest, TextAfterStreamsInTheSameBlockIsKeptWithThemAndTheRetryCarriesOn) {
  Begin({entryOf("a.txt", "aaa"), entryOf("b.txt", "bbb"), entryOf("c.txt", "ccc")});
  const std::string streams = Bz2("aaa") + Bz2("bbb");
  const std::string block = streams + "Missing c.txt.bz2";
  EXPECT_EQ(Feed(block), 0u);
  EXPECT_EQ(thread->lastBzError, BZ_DATA_ERROR_MAGIC);
  EXPECT_EQ(thread->received, static_cast<int64_t>(streams.size()));
  EXPECT_EQ(thread->current, &entries[2]);
  EXPECT_EQ(serverText, AnsiToString(block));
  EXPECT_TRUE(gBoxes->Boxes().empty());
  EXPECT_EQ(dir.read("b.txt"), "bbb");

  const std::string retried = Bz2("ccc");
  EXPECT_EQ(Feed(retried), retried.size());
  EXPECT_EQ(thread->current, &entries[3]);
  EXPECT_EQ(dir.read("c.txt"), "ccc");
  EXPECT_EQ(thread->file, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(gBoxes->Boxes().empty());
}

TEST_F(StreamWriterTest, DecompressorErrorsCloseTheFileAndNameTheResult) {
  const std::string big(5000, 'x');
  std::string damaged = Bz2(big);
  damaged[damaged.size() / 2] ^= 0x55;
  struct Case {
    const char* name;
    std::string content;
    std::string block;
    const char16_t* caption;
  };
  const Case cases[] = {{"bytes after the last stream", "aaa", Bz2("aaa") + "junk", u"BZ_Error: -2"},
                        {"damaged stream", big, damaged, u"BZ_Error: -4"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gBoxes->Clear();
    Begin({entryOf("a.txt", c.content)});
    EXPECT_EQ(Feed(c.block), 0u);
    const auto boxes = gBoxes->Boxes();
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes.back().caption, c.caption);
    EXPECT_EQ(boxes.back().text, AnsiToString(c.block));
    EXPECT_EQ(boxes.back().type, MB_OK);
    EXPECT_EQ(thread->file, INVALID_HANDLE_VALUE);
    EXPECT_EQ(thread->received, 0);
  }
}

TEST_F(StreamWriterTest, OwnNameGetsNewOnlyAsFirstEntryAndEmptyEntriesAreSkipped) {
  const std::string exe = StringToUtf8(ExtractFileName(ApplicationExeName()));
  Begin({entryOf(exe, "one"), entryOf("skip.txt", "s", 0), entryOf(exe + "x", "two")});
  const std::string both = Bz2("one") + Bz2("two");
  EXPECT_EQ(Feed(both), both.size());
  EXPECT_EQ(dir.read(exe + ".new"), "one");
  EXPECT_FALSE(fs::exists("skip.txt"));
  EXPECT_EQ(dir.read(exe + "x"), "two");
  EXPECT_EQ(status.Caption(), S("Downloading " + exe + "x"));
  EXPECT_EQ(status.Tag(), -4);

  Begin({entryOf("first.txt", "1"), entryOf(exe, "own")});
  const std::string later = Bz2("1") + Bz2("own");
  EXPECT_EQ(Feed(later), later.size());
  EXPECT_EQ(dir.read(exe), "own");
  EXPECT_FALSE(fs::exists(exe + ".new") && dir.read(exe + ".new") == "own");
}

TEST_F(StreamWriterTest, AmountTextCountsDecimalUnits) {
  const std::string stream = Bz2("aaa");
  const int64_t n = static_cast<int64_t>(stream.size());
  struct Case {
    int64_t total;
    int64_t receivedAfter;
    const char16_t* text;
  };
  const Case cases[] = {
      {12000000, 5300000, u"5 MB of 12 MB (44%)"},
      {2000000000, 1500000000, u"1.5 GB of 2.0 GB (75%)"},
      {2000000000, 1000000000, u"1000 MB of 2.0 GB (50%)"},
      {2000000000, 1000000001, u"1.0 GB of 2.0 GB (50%)"},
      {0, 1000, u"0 MB of 0 MB (0%)"},  // a self entry listed with size 0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.receivedAfter);
    Begin({entryOf("a.txt", "aaa")});
    Feed("");  // the transfer start: the file is open, the stream started
    thread->received = c.receivedAfter - n;
    thread->total = c.total;
    EXPECT_EQ(Feed(stream), stream.size());
    EXPECT_EQ(amount.Caption(), c.text);
  }
}

TEST_F(StreamWriterTest, CheckPhasePutsCriticalEntriesFirstAndKeepsOnlyWhatIsFetched) {
  std::vector<File> v;
  const char* const names[] = {"A", "B", "C", "D", "E"};
  for (int i = 0; i < 5; ++i) {
    File f = entryOf(names[i], names[i], i + 1);
    f.critical = i == 1 || i == 3;
    v.push_back(f);
  }
  v.push_back(entryOf("Z", "z", 0));  // listed with nothing to fetch
  dir.write("E", "E");                // up to date
  thread->checkPhase(v, 0, 0.0);
  std::string order;
  for (const File& f : v) order += f.path.empty() ? "|" : StringToUtf8(f.path);
  EXPECT_EQ(order, "BDCA|");
  EXPECT_EQ(thread->total, 2 + 4 + 3 + 1);
  EXPECT_EQ(totalBar.Max, 6);
  EXPECT_EQ(status.Tag(), 1);

  std::vector<File> none;
  thread->checkPhase(none, 1, 2.0);
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(thread->total, 0);
  EXPECT_EQ(totalBar.Max, 0);
}

// The list may give any 64-bit sizes: the total of what is fetched never overflows.
TEST_F(StreamWriterTest, CheckPhaseTotalStopsAtTheLimits) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  struct Case {
    std::vector<int64_t> sizes;
    int64_t total;
  };
  const Case cases[] = {
      {{kMax, kMax}, kMax},
      {{kMax, 1, 5}, kMax},
      {{kMin, -1}, kMin},
      {{kMax - 2, 1, 1}, kMax},
      {{kMax, -1}, kMax - 1},
      {{3, 4}, 7},
  };
  for (const Case& c : cases) {
    std::vector<File> v;
    for (size_t i = 0; i < c.sizes.size(); ++i) v.push_back(entryOf("missing" + std::to_string(i), "x", c.sizes[i]));
    thread->checkPhase(v, 0, 0.0);
    EXPECT_EQ(thread->total, c.total) << c.sizes.size() << " entries, first " << c.sizes[0];
    EXPECT_EQ(v.size(), c.sizes.size() + 1);
  }
}

// Every name in the scratch folder, its subfolders' entries included, in order.
std::vector<std::string> namesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    names.push_back(fs::relative(entry.path(), folder).string());
  std::sort(names.begin(), names.end());
  return names;
}

// A stream that does not end complete never touches the file it was meant to replace, whether the
// failure comes inside its entry or before the next entry's stream begins, and nothing is left beside.
TEST_F(StreamWriterTest, StreamsThatDoNotEndLeaveTheFilesThatWereThere) {
  const std::string newA = RandomText(5000, 1), newB = RandomText(5000, 2);
  std::string damaged = Bz2(newA);
  damaged[damaged.size() / 2] ^= 0x55;
  struct Case {
    const char* name;
    std::string block;
    const char* a;  // a.txt afterwards: "old" or "new"
  };
  const Case cases[] = {
      {"half a stream", Bz2(newA).substr(0, Bz2(newA).size() / 2), "old"},
      {"damaged stream", damaged, "old"},
      {"text instead of the stream", "Missing a.txt.bz2", "old"},
      {"first stream only", Bz2(newA), "new"},
      {"first stream and half the next", Bz2(newA) + Bz2(newB).substr(0, 40), "new"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dir.write("a.txt", "old a");
    dir.write("sub/b.txt", "old b");
    gBoxes->Clear();
    Begin({entryOf("a.txt", newA), entryOf("sub\\b.txt", newB)});
    Feed(c.block);
    // What the download phase does after a request that did not answer every name.
    finishFileData();
    abandonFileData(thread.get());
    EXPECT_EQ(thread->file, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(dir.read("a.txt") == (std::string(c.a) == "new" ? newA : "old a"));
    EXPECT_EQ(dir.read("sub/b.txt"), "old b");
    EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"a.txt", "sub", "sub/b.txt"}));
  }
}

// A complete stream replaces the file, under the name that differs only in letter case too, and the
// temporary file is gone; a refused reply's retry starts its entry over.
TEST_F(StreamWriterTest, CompleteStreamsReplaceTheirFiles) {
  dir.write("A.TXT", "old a");
  dir.write("b.txt", "old b");
  Begin({entryOf("a.txt", "new a"), entryOf("b.txt", "new b")});
  EXPECT_EQ(Feed("Missing a.txt.bz2"), 0u);
  EXPECT_EQ(dir.read("A.TXT"), "old a");
  const std::string both = Bz2("new a") + Bz2("new b");
  EXPECT_EQ(Feed(both), both.size());
  EXPECT_TRUE(finishFileData());
  EXPECT_EQ(thread->current, &entries[2]);
  EXPECT_EQ(dir.read("A.TXT"), "new a");
  EXPECT_EQ(dir.read("b.txt"), "new b");
  EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"A.TXT", "b.txt"}));
  EXPECT_TRUE(gBoxes->Boxes().empty());
}

// The in-use test comes first, on the file itself: a running program refuses its stream before any
// byte is taken, with the boxes as they were, and stays as it was.
TEST_F(StreamWriterTest, RunningProgramIsRefusedBeforeAnyByte) {
  fs::copy_file("/bin/sleep", "run.bin");
  fs::permissions("run.bin", fs::perms::owner_all);
  const std::string program = dir.read("run.bin");
  const pid_t running = fork();
  if (running == 0) {
    execl("./run.bin", "run.bin", "30", static_cast<char*>(nullptr));
    _exit(127);
  }
  ASSERT_GT(running, 0);
  // Busy once the kernel has mapped the program, shortly after the fork.
  const std::string comm = "/proc/" + std::to_string(running) + "/comm";
  for (int i = 0; i < 200 && ReadFile(comm) != "run.bin\n"; ++i) usleep(10000);
  const String inUse = listString(&lang, 16);
  struct Case {
    const char* name;
    std::vector<File> list;
    std::string block;
    RecordedBox box;
  };
  const Case cases[] = {
      {"first entry", {entryOf("run.bin", "new")}, Bz2("new"), {inUse, u"32", MB_OK | MB_ICONERROR}},
      {"next entry", {entryOf("a.txt", "a"), entryOf("run.bin", "new")}, Bz2("a") + Bz2("new"),
       {u"run.bin", u"32", MB_OK}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gBoxes->Clear();
    Begin(c.list);
    EXPECT_EQ(Feed(c.block), 0u);
    abandonFileData(thread.get());
    const auto boxes = gBoxes->Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, c.box.text);
    EXPECT_EQ(boxes[0].caption, c.box.caption);
    EXPECT_EQ(boxes[0].type, c.box.type);
    EXPECT_TRUE(dir.read("run.bin") == program);
  }
  kill(running, SIGKILL);
  waitpid(running, nullptr, 0);
  EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"a.txt", "run.bin"}));
}

}  // namespace

// The writer's last blocks of a reply can still be on their way when the transfer returns; the
// request's caller waits for them, and a write that failed there is reported once.
TEST_F(StreamWriterTest, AWriteThatFailsAfterTheLastBlockIsReportedOnceByFinish) {
  std::string content;
  // Several of bzip2's 900 kB blocks, so that the first part of the stream already yields output.
  for (unsigned i = 0; content.size() < 3000000; ++i) content += std::to_string(i * 2654435761u) + "\n";
  Begin({entryOf("full.bin", content)});
  // The disk is full after two blocks: the third one's write takes no byte.
  rlimit previous{};
  getrlimit(RLIMIT_FSIZE, &previous);
  const rlimit full{2 * 65536, previous.rlim_max};
  setrlimit(RLIMIT_FSIZE, &full);
  const std::string stream = Bz2(content);
  Feed(stream.substr(0, stream.size() * 3 / 4));
  const bool first = finishFileData();
  const bool second = finishFileData();
  setrlimit(RLIMIT_FSIZE, &previous);
  abandonFileData(thread.get());
  EXPECT_FALSE(first);
  EXPECT_FALSE(second);
  const auto boxes = gBoxes->Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, u"112");
  EXPECT_EQ(boxes[0].text, u"n = 0, sizeof(buffer) - strm.avail_out = 65536");
}
