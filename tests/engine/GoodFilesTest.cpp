// A pass never destroys a good file: whatever a broken server sends, a local file is replaced only by
// a stream that ended complete, and nothing is left beside the files.

#include <gtest/gtest.h>

#include <algorithm>

#include "EngineTestSupport.h"
#include "server/ServerTestSupport.h"

namespace {

const std::string kStatusDone = "status\t6\tDownload complete, You may start the game";
const std::string kStatusFailed = "status\t3\tCould not update files";

class GoodFilesTest : public ::testing::Test {
protected:
  GoodFilesTest() {
    FileListBuilder list;
    ListEntry big = PublishFile(folder.Server(), "big.bin", newBig, 1.0);
    big.size = 20000000;  // fetched by a GET of its own, before the batch
    list.Add(big);
    list.Add(PublishFile(folder.Server(), "a.txt", newA, 1.0));
    list.Add(PublishFile(folder.Server(), "sub\\b.txt", newB, 1.0));
    list.WriteTo(folder.Server());
  }

  // The game folder as a player had it: every file there, and good, but older than the list's.
  void ResetGame() const {
    std::error_code ignored;
    fs::remove_all(folder.Game(), ignored);
    fs::create_directories(folder.Game());
    folder.WriteGame("big.bin", "old big");
    folder.WriteGame("a.txt", "old a");
    folder.WriteGame("sub/b.txt", "old b");
  }
  std::vector<std::string> GameNames() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder.Game()))
      names.push_back(fs::relative(entry.path(), folder.Game()).string());
    std::sort(names.begin(), names.end());
    return names;
  }

  const std::string newBig = RandomBytes(200000, 1);
  const std::string newA = RandomBytes(3000, 2);
  const std::string newB = RandomBytes(3000, 3);
  PassFolder folder;
  TestServer server{folder.Server()};
};

TEST_F(GoodFilesTest, FailedTransfersLeaveEveryFileAsItWas) {
  const size_t streamA = Bz2(newA).size();
  struct Case {
    const char* name;
    std::string path;  // the request that goes wrong
    Fault fault;
    long fileSizeLimit;
    bool bigNew, aNew;  // replaced by their complete streams before the failure
  };
  const Case cases[] = {
      {"big file cut", "big.bin.bz2", Fault::CutAfter(100), 0, false, false},
      {"big file damaged", "big.bin.bz2", Fault::Damage(5000), 0, false, false},
      {"big file with bytes after its stream", "big.bin.bz2", Fault::Append("junk"), 0, true, false},
      {"disk full in the big file", "", Fault{}, 100000, false, false},
      {"batch cut in the first stream", "download.php", Fault::CutAfter(30), 0, true, false},
      {"batch cut in the second stream", "download.php", Fault::CutAfter(streamA + 20), 0, true, true},
      {"batch damaged", "download.php", Fault::Damage(20), 0, true, false},
      {"batch answered with text twice", "download.php", Fault::Body("Missing a.txt.bz2"), 0, true, false},
      {"batch answered with garbage", "download.php", Fault::Body("garbage"), 0, true, false},
      // The second file's temporary file is made as the first stream ends; the reply never reaches it.
      {"batch answering the first name only", "download.php", Fault::Body(Bz2(newA)), 0, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetGame();
    server.ClearFaults();
    if (!c.path.empty()) server.SetFault(c.path, c.fault);
    const PassResult r = folder.Run({"--full-check", server.BaseUrl(), "sys\\game.bin"}, c.fileSizeLimit);
    EXPECT_EQ(r.exitCode, 0) << r.Text();
    ASSERT_FALSE(r.lines.empty());
    EXPECT_EQ(r.lines.back(), kStatusFailed) << r.Text();
    EXPECT_TRUE(folder.ReadGame("big.bin") == (c.bigNew ? newBig : "old big"));
    EXPECT_TRUE(folder.ReadGame("a.txt") == (c.aNew ? newA : "old a"));
    EXPECT_EQ(folder.ReadGame("sub/b.txt"), "old b");
    EXPECT_EQ(GameNames(), (std::vector<std::string>{"a.txt", "big.bin", "sub", "sub/b.txt"}));
  }
}

TEST_F(GoodFilesTest, CompletePassReplacesEveryFileAndLeavesNothingBeside) {
  ResetGame();
  const PassResult r = folder.Run({"--full-check", server.BaseUrl(), "sys\\game.bin"});
  EXPECT_TRUE(r.Has(kStatusDone)) << r.Text();
  EXPECT_TRUE(folder.ReadGame("big.bin") == newBig);
  EXPECT_TRUE(folder.ReadGame("a.txt") == newA);
  EXPECT_TRUE(folder.ReadGame("sub/b.txt") == newB);
  EXPECT_EQ(GameNames(), (std::vector<std::string>{"a.txt", "big.bin", "sub", "sub/b.txt"}));
}

}  // namespace
