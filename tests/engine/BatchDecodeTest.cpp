// Batch replies decoded stream by stream on the pool against the same replies through the one
// decoder: the download phase runs on a thread of its own against the loopback server, and what the
// player sees afterwards (boxes, status line, texts, bars, files) and what the phase reads (its result,
// current entry, counts, last decoder result, server text) must be the same both ways.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

#include "EngineTestSupport.h"
#include "PassControls.h"
#include "Units/DownloaderThread.h"
#include "platform/classes/MainThread.h"
#include "platform/rtl/CodePage.h"
#include "../os/ScratchDir.h"
#include "Units/TransferState.h"  // last: its names are short

namespace {

// Letters that bzip2 shrinks only so far, so that a stream spans several received blocks.
std::string Letters(size_t count, unsigned seed) {
  std::string text;
  for (size_t i = 0; i < count; ++i) text += static_cast<char>('a' + (seed = seed * 1103515245 + 12345) % 26);
  return text;
}

// Bytes that bzip2 cannot shrink at all.
std::string Noise(size_t count, uint64_t seed) {
  std::string bytes(count, '\0');
  for (char& b : bytes) b = static_cast<char>((seed = seed * 6364136223846793005u + 1442695040888963407u) >> 56);
  return bytes;
}

// One file the server publishes, as the list describes it.
struct Published {
  std::string path;  // with "/" in the game folder, "\" in the list
  std::string content;
  ListEntry entry;
};

// What the player and the download phase see after a phase. Where libcurl cut the reply into blocks
// is not the writer's to choose, and some of what the one decoder shows depends on it: the count of
// bytes taken and the bars when a block is refused, and the text of a decoder's box (the whole
// block). Those are kept apart in counts, and left out of the rest unless exact is set.
struct Seen {
  std::string rest;
  int64_t received = 0;
  int64_t filePosition = 0;
  int64_t totalPosition = 0;
};

Seen Describe(bool result, const TDownloaderThread& thread, const std::vector<File>& entries,
              const PassControls& controls, const std::string& folder, bool exact) {
  std::ostringstream out;
  out << "result " << result << "\n";
  for (const RecordedBox& box : gBoxes->Boxes()) {
    const bool blockText = box.caption.rfind(u"BZ_Error", 0) == 0;
    out << "box " << StringToUtf8(box.caption) << " | " << box.type;
    if (exact || !blockText)
      out << " | " << Md5Hex(StringToUtf8(box.text)) << " " << StringToUtf8(box.text).substr(0, 60);
    out << "\n";
  }
  out << "current " << (thread.current - entries.data()) << " bz " << thread.lastBzError << " mismatch "
      << thread.hashMismatch << "\n";
  out << "server text " << StringToUtf8(serverText).substr(0, 80) << "\n";
  out << "status " << controls.status.Tag() << " " << StringToUtf8(controls.status.Caption()) << "\n";
  if (exact || result) out << "amount " << StringToUtf8(controls.amount.Caption()) << "\n";
  out << "file bar max " << controls.fileBar.Max << " total bar max " << controls.totalBar.Max << "\n";
  if (exact)
    out << "received " << thread.received << " file bar " << controls.fileBar.Position << " total bar "
        << controls.totalBar.Position << "\n";
  std::vector<std::string> names;
  for (const auto& item : fs::recursive_directory_iterator(folder))
    if (item.is_regular_file()) names.push_back(fs::relative(item.path(), folder).string());
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    const auto perms = fs::status(fs::path(folder) / name).permissions();
    out << "file " << name << " " << Md5Hex(ReadFile(fs::path(folder) / name))
        << ((perms & fs::perms::owner_exec) != fs::perms::none ? " exec" : "") << "\n";
  }
  return Seen{out.str(), thread.received, controls.fileBar.Position, controls.totalBar.Position};
}

// Starts "run.bin" in the current folder, a copy of sleep, so that the file cannot be replaced while
// it runs; returns once the kernel has mapped it.
pid_t RunBusyProgram() {
  fs::copy_file("/bin/sleep", "run.bin");
  fs::permissions("run.bin", fs::perms::owner_all);
  const pid_t pid = fork();
  if (pid == 0) {
    execl("./run.bin", "run.bin", "60", static_cast<char*>(nullptr));
    _exit(127);
  }
  const std::string comm = "/proc/" + std::to_string(pid) + "/comm";
  for (int i = 0; i < 300 && ReadFile(comm) != "run.bin\n"; ++i) usleep(10000);
  return pid;
}

// A change to the list (made once) and to the server's replies (made before each of the two phases),
// and whether the download phase succeeds.
struct Case {
  const char* name;
  bool large;     // the list that needs two batch requests
  bool succeeds;  // what the download phase returns
  std::function<void(std::vector<Published>&, TestServer&, size_t& inUse)> arrangeList;
  std::function<void(const std::vector<Published>&, TestServer&)> arrangeServer;
  long fileSizeLimit;  // above 0: no file of the process may grow past it during the phase
  // How far the counts may lie apart: the one decoder refuses the block that shows a fault, and
  // a failed write shows only some output blocks later.
  int64_t slack = 16384;
};

class BatchDecodeTest : public ::testing::Test {
protected:
  BatchDecodeTest() : smallServer(smallRoot.Root()), largeServer(largeRoot.Root()) {}
  ~BatchDecodeTest() override {
    if (running > 0) {
      kill(running, SIGKILL);
      waitpid(running, nullptr, 0);
    }
    setParallelBatchDecode(true);
  }

  // The server's folder, apart from the game folder the scratch folder is.
  struct ServerRoot {
    ServerRoot() {
      char pattern[] = "/tmp/batch_decode_srv.XXXXXX";
      root = mkdtemp(pattern);
    }
    ~ServerRoot() {
      std::error_code ignored;
      fs::remove_all(root, ignored);
    }
    fs::path Root() const { return root; }
    fs::path root;
  };

  // Small files, one of them larger than the output blocks, with an executable among them.
  std::vector<Published> SmallList() {
    std::vector<Published> list;
    const size_t sizes[] = {3000, 40000, 120000, 7, 64000, 300000, 90000, 15000, 150000, 2000};
    for (size_t i = 0; i < std::size(sizes); ++i) {
      const std::string path = (i % 3 == 0 ? "sub/" : "") + std::string("f") + std::to_string(i) + (i == 4 ? ".exe" : ".dat");
      list.push_back({path, Letters(sizes[i], static_cast<unsigned>(i + 1)), {}});
    }
    return list;
  }

  // Three files whose streams fill the first batch request past its limit, then small ones.
  std::vector<Published> LargeList() {
    std::vector<Published> list;
    for (unsigned i = 0; i < 3; ++i) list.push_back({"big" + std::to_string(i) + ".pak", Noise(6500000, i + 7), {}});
    for (unsigned i = 0; i < 4; ++i) list.push_back({"after" + std::to_string(i) + ".dat", Letters(30000 + 9000 * i, i + 40), {}});
    return list;
  }

  static void Publish(const fs::path& root, std::vector<Published>& list) {
    for (Published& p : list) {
      std::string listPath = p.path;
      std::replace(listPath.begin(), listPath.end(), '/', '\\');
      p.entry = PublishFile(root, listPath, p.content);
    }
  }

  // The game folder as it is before each phase: an old copy of every other file.
  void ResetGameFolder(const std::vector<Published>& list, size_t inUse) {
    for (const auto& item : fs::directory_iterator(dir.path()))
      if (item.path().filename() != "run.bin") fs::remove_all(item.path());
    for (size_t i = 0; i < list.size(); ++i)
      if (i % 2 == 0 && i != inUse) dir.write(list[i].path, "old " + list[i].path);
  }

  // Makes list[index] a running program, so that it cannot be replaced.
  void StartProgram(const fs::path& root, std::vector<Published>& list, size_t index) {
    list[index].path = "run.bin";
    list[index].entry = PublishFile(root, "run.bin", list[index].content);
    running = RunBusyProgram();
  }

  // One download phase over list, the pool on or off; its description.
  Seen RunPhase(const TestServer& server, const std::vector<Published>& list, bool pooled, long fileSizeLimit,
                bool& result) {
    setParallelBatchDecode(pooled);
    gBoxes->Clear();
    serverText.clear();
    PassControls controls;
    auto thread = controls.MakeThread(Utf8ToString(server.BaseUrl()));
    std::vector<File> entries;
    for (const Published& p : list)
      entries.emplace_back(false, false, Utf8ToString(p.entry.path), p.entry.hash, p.entry.size, 0.0);
    entries.push_back(File());
    thread->total = 0;
    for (const File& e : entries) thread->total += e.size;
    curlHandle = curl_easy_init();

    rlimit previous{};
    getrlimit(RLIMIT_FSIZE, &previous);
    if (fileSizeLimit > 0) {
      const rlimit limited{static_cast<rlim_t>(fileSizeLimit), previous.rlim_max};
      setrlimit(RLIMIT_FSIZE, &limited);
    }
    std::atomic<bool> done{false};
    std::thread phase([&] {
      result = thread->downloadPhase(entries);
      done = true;
      WakeMainThread();
    });
    while (!done) CheckSynchronize(20);
    phase.join();
    CheckSynchronize(0);
    setrlimit(RLIMIT_FSIZE, &previous);
    curl_easy_cleanup(curlHandle);
    curlHandle = nullptr;
    setParallelBatchDecode(true);
    Seen seen = Describe(result, *thread, entries, controls, dir.path(), false);
    gBoxes->Clear();
    return seen;
  }

  ServerRoot smallRoot, largeRoot;
  TestServer smallServer, largeServer;
  ScratchDir dir;
  pid_t running = 0;
};

// Where the stream of list[index] begins in a reply that holds the streams from list[first] on.
size_t streamOffset(const std::vector<Published>& list, size_t index, size_t first = 0) {
  size_t offset = 0;
  for (size_t i = first; i < index; ++i) offset += static_cast<size_t>(list[i].entry.size);
  return offset;
}

// The reply in small pieces with a pause before each, so that every stream spans many received
// blocks and most blocks begin at a stream's start, as the server sends each file on its own.
Fault Paced(Fault fault) {
  fault.trickleBytes = 4096;
  fault.tricklePauseMs = 1;
  return fault;
}

TEST_F(BatchDecodeTest, PooledBatchesShowWhatTheOneDecoderShows) {
  const auto none = [](auto&, auto&, auto&) {};
  const auto paced = [](const std::vector<Published>&, TestServer& s) { s.SetFault("download.php", Paced(Fault{})); };
  const auto plain = [](const std::vector<Published>&, TestServer&) {};
  const Case cases[] = {
      {"clean", false, true, none, plain, 0},
      {"stale size in the middle", false, true,
       [](std::vector<Published>& l, TestServer&, size_t&) { l[5].entry.size += 9; }, paced, 0},
      {"missing, the text alone", false, false,
       [](std::vector<Published>& l, TestServer& s, size_t&) { fs::remove(s.Root() / (l[6].path + ".bz2")); },
       paced, 0},
      {"missing after the streams before it", false, false,
       [](std::vector<Published>& l, TestServer& s, size_t&) {
         fs::remove(s.Root() / (l[6].path + ".bz2"));
         s.SetMissingAfterStreams(true);
       },
       paced, 0},
      {"text after the streams", false, false, none,
       [](const std::vector<Published>&, TestServer& s) {
         s.SetFault("download.php", Paced(Fault::Append("unexpected words after the last stream")));
       },
       0},
      {"damaged stream in the middle", false, false, none,
       [](const std::vector<Published>& l, TestServer& s) {
         s.SetFault("download.php", Paced(Fault::Damage(streamOffset(l, 5) + 3000)));
       },
       0},
      {"file in use in the middle", false, false, [](auto&, auto&, size_t& inUse) { inUse = 6; }, paced, 0},
      {"hash mismatch in the middle", false, true,
       [](std::vector<Published>& l, TestServer&, size_t&) { l[5].entry.hash = Md5Hex("something else"); }, plain,
       0},
      {"cut connection in the middle", false, false, none,
       [](const std::vector<Published>& l, TestServer& s) {
         s.SetFault("download.php", Paced(Fault::CutAfter(streamOffset(l, 5) + 5000)));
       },
       0},
      {"write failure", false, false, none, plain, 200000, 1 << 20},
      {"two batches", true, true, none, plain, 0},
      {"in use at the second batch's start", true, false, [](auto&, auto&, size_t& inUse) { inUse = 3; },
       plain, 0},
      {"damage in the second batch", true, false, none,
       [](const std::vector<Published>& l, TestServer& s) {
         s.SetNextFault("download.php", Fault{});
         s.SetNextFault("download.php", Paced(Fault::Damage(streamOffset(l, 5, 3) + 100)));
       },
       0},
  };
  std::vector<Published> small = SmallList(), large;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestServer& server = c.large ? largeServer : smallServer;
    const fs::path root = c.large ? largeRoot.Root() : smallRoot.Root();
    if (c.large && large.empty()) {
      large = LargeList();
      Publish(root, large);
    }
    std::vector<Published> list = c.large ? large : small;
    if (!c.large) Publish(root, list);
    server.ClearFaults();
    server.SetMissingAfterStreams(false);
    size_t inUse = list.size();
    c.arrangeList(list, server, inUse);
    if (inUse < list.size()) StartProgram(root, list, inUse);

    bool serialResult = false, pooledResult = false;
    c.arrangeServer(list, server);
    ResetGameFolder(list, inUse);
    const Seen serial = RunPhase(server, list, false, c.fileSizeLimit, serialResult);
    server.ClearFaults();
    c.arrangeServer(list, server);
    ResetGameFolder(list, inUse);
    const Seen pooled = RunPhase(server, list, true, c.fileSizeLimit, pooledResult);
    server.ClearFaults();
    EXPECT_EQ(serialResult, c.succeeds);
    EXPECT_EQ(pooled.rest, serial.rest);
    EXPECT_NEAR(pooled.received, serial.received, c.slack);
    EXPECT_NEAR(pooled.totalPosition, serial.totalPosition, c.slack);
    EXPECT_NEAR(pooled.filePosition, serial.filePosition, c.slack);
    if (c.succeeds) {
      EXPECT_EQ(pooled.received, serial.received);
    }
    if (c.succeeds) {
      for (const Published& p : list) {
        if (p.entry.hash != Md5Hex(p.content)) continue;
        EXPECT_EQ(dir.read(p.path), p.content) << p.path;
      }
    } else {
      EXPECT_NE(serial.rest.find("box "), std::string::npos);
    }

    if (running > 0) {
      kill(running, SIGKILL);
      waitpid(running, nullptr, 0);
      running = 0;
      fs::remove("run.bin");
      fs::remove(root / "run.bin.bz2");
    }
  }
}

// The writer fed by hand with the very same blocks both ways, as one batch reply: what depends on
// the blocks must agree too, to the byte.
class BatchWriterTest : public ::testing::Test {
protected:
  ~BatchWriterTest() override {
    if (running > 0) {
      kill(running, SIGKILL);
      waitpid(running, nullptr, 0);
    }
    setParallelBatchDecode(true);
  }

  // The reply cut into blocks of the partition's lengths in turn; the request ends as libcurl would
  // end it: refused, cut off (cutOff), or complete.
  Seen Feed(const std::vector<File>& list, const std::string& reply, const std::vector<size_t>& partition,
            bool pooled, bool cutOff) {
    setParallelBatchDecode(pooled);
    gBoxes->Clear();
    serverText.clear();
    for (const auto& item : fs::directory_iterator(dir.path()))
      if (item.path().filename() != "run.bin") fs::remove_all(item.path());
    for (size_t i = 0; i < list.size(); i += 2) dir.write(StringToUtf8(list[i].path), "old");
    PassControls controls;
    auto thread = controls.MakeThread();
    std::vector<File> entries = list;
    entries.push_back(File());
    thread->current = entries.data();
    thread->received = 0;
    thread->total = 0;
    for (const File& e : entries) thread->total += e.size;

    expectBatchReply();
    bool taken = true;
    for (size_t at = 0, k = 0; taken && at < reply.size(); ++k) {
      const size_t length = std::min(partition[k % partition.size()], reply.size() - at);
      std::string block = reply.substr(at, length);
      taken = onFileData(block.data(), 1, length, thread.get()) == length;
      at += length;
    }
    CURLcode result = !taken ? CURLE_WRITE_ERROR : cutOff ? CURLE_PARTIAL_FILE : CURLE_OK;
    const bool written = finishFileData(result);
    const bool complete = result == CURLE_OK && written && thread->current == &entries.back();
    if (!complete) abandonFileData(thread.get());
    Seen seen = Describe(complete, *thread, entries, controls, dir.path(), true);
    gBoxes->Clear();
    setParallelBatchDecode(true);
    return seen;
  }

  ScratchDir dir;
  pid_t running = 0;
};

TEST_F(BatchWriterTest, TheSameBlocksShowTheSameBothWays) {
  std::vector<std::string> contents;
  const size_t sizes[] = {3000, 40000, 120000, 7, 64000, 300000, 90000, 15000};
  for (size_t i = 0; i < std::size(sizes); ++i) contents.push_back(Letters(sizes[i], static_cast<unsigned>(i + 11)));
  std::vector<std::string> streams;
  std::vector<size_t> offsets;
  std::string all;
  for (const std::string& content : contents) {
    offsets.push_back(all.size());
    streams.push_back(Bz2(content));
    all += streams.back();
  }
  const auto listOf = [&] {
    std::vector<File> list;
    for (size_t i = 0; i < contents.size(); ++i) {
      const std::string path = (i % 3 == 1 ? "sub/" : "") + std::string("g") + std::to_string(i) + ".dat";
      list.emplace_back(false, false, Utf8ToString(path), Md5Hex(contents[i]), static_cast<int64_t>(streams[i].size()), 0.0);
    }
    return list;
  };
  fs::create_directories(fs::path(dir.path()) / "sub");
  struct WriterCase {
    const char* name;
    std::function<void(std::vector<File>&, std::string&)> arrange;
    bool cutOff;
  };
  const WriterCase cases[] = {
      {"clean", [](auto&, auto&) {}, false},
      {"size too large in the middle", [](std::vector<File>& l, std::string&) { l[5].size += 9; }, false},
      {"size too small in the middle", [](std::vector<File>& l, std::string&) { l[5].size -= 9; }, false},
      {"a size of no stream", [](std::vector<File>& l, std::string&) { l[4].size = -3; }, false},
      {"missing after the streams before it",
       [&](std::vector<File>&, std::string& r) { r = all.substr(0, offsets[6]) + "Missing g6.dat.bz2"; }, false},
      {"text after the streams", [](auto&, std::string& r) { r += "unexpected words after the last stream"; }, false},
      {"damaged stream in the middle", [&](auto&, std::string& r) { r[offsets[5] + 3000] ^= 0xFF; }, false},
      {"damaged first stream", [&](auto&, std::string& r) { r[20] ^= 0xFF; }, false},
      {"file in use in the middle",
       [&](std::vector<File>& l, std::string&) {
         l[6].path = u"run.bin";
         if (running == 0) running = RunBusyProgram();
       },
       false},
      {"hash mismatch in the middle", [](std::vector<File>& l, std::string&) { l[5] = File(false, false, l[5].path, Md5Hex("else"), l[5].size, 0.0); }, false},
      {"cut off in the middle", [&](auto&, std::string& r) { r.resize(offsets[5] + 5000); }, true},
      {"cut off at a stream's end", [&](auto&, std::string& r) { r.resize(offsets[6]); }, true},
  };
  const std::vector<std::vector<size_t>> partitions = {{16384}, {5000, 1, 700, 16384, 333}};
  for (const WriterCase& c : cases) {
    for (const auto& partition : partitions) {
      SCOPED_TRACE(std::string(c.name) + ", first block " + std::to_string(partition[0]));
      std::vector<File> list = listOf();
      std::string reply = all;
      c.arrange(list, reply);
      const Seen serial = Feed(list, reply, partition, false, c.cutOff);
      const Seen pooled = Feed(list, reply, partition, true, c.cutOff);
      EXPECT_EQ(pooled.rest, serial.rest);
    }
  }
  // The clean reply writes every file both ways.
  Feed(listOf(), all, partitions[1], true, false);
  for (size_t i = 0; i < contents.size(); ++i)
    EXPECT_EQ(dir.read(StringToUtf8(listOf()[i].path)), contents[i]) << i;
}

}  // namespace
