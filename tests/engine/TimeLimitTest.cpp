// Servers that stall: a connection that cannot be made and a transfer that stops sending end their
// request as failed, in every phase; a slow transfer that keeps moving is never cut. The runner gets
// limits of one second instead of 15 and 30 (two where a transfer must survive them).

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/Sanitizers.h"

#include <stdexcept>

#include "EngineTestSupport.h"
#include "server/ServerTestSupport.h"

namespace {

const std::string kGamePath = "sys\\game.bin";
const std::string kStatusDone = "status\t6\tDownload complete, You may start the game";
const std::string kStatusFailed = "status\t3\tCould not update files";

class TimeLimitTest : public ::testing::Test {
protected:
  TimeLimitTest() {
    folder.environment = {{"LAUNCHER_CONNECT_TIMEOUT", "1"}, {"LAUNCHER_STALL_TIMEOUT", "1"}};
    // Far beyond the shortened limits, far below a hang.
    folder.timeLimitSeconds = 60;
  }
  PassResult Pass(const std::string& base) { return folder.Run({base, kGamePath}); }
  ListEntry Publish(const std::string& path, const std::string& content) {
    return PublishFile(folder.Server(), path, content, 1.0);
  }

  PassFolder folder;
  TestServer server{folder.Server()};
};

// A listening socket whose queue of connections is full: the next connection is never made.
class FullListener {
public:
  FullListener() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(fd_, 0) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      throw std::runtime_error("cannot listen");
    port_ = ntohs(address.sin_port);
    for (int& filler : fillers_) {
      filler = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
      connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address);
    }
  }
  ~FullListener() {
    for (int filler : fillers_) close(filler);
    close(fd_);
  }
  std::string BaseUrl() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

private:
  int fd_ = -1;
  int port_ = 0;
  int fillers_[2] = {-1, -1};
};

TEST_F(TimeLimitTest, ConnectionThatIsNeverMadeFailsTheListRequest) {
  FullListener listener;
  const PassResult r = Pass(listener.BaseUrl());
  EXPECT_EQ(r.exitCode, 0) << r.Text();
  const std::vector<std::string> expected = {
      "buttons\t0", "status\t8\tDownloading updates list", "box\tUnable to download...\t", kStatusFailed,
      "buttons\t1", EndLine(0.0)};
  EXPECT_EQ(r.lines, expected);
}

TEST_F(TimeLimitTest, ServerThatStopsSendingFailsTheRequestOfEveryPhase) {
  ListEntry big = Publish("big.bin", RandomBytes(5000));
  big.size = 20000000;  // fetched by a GET of its own
  const ListEntry small = Publish("small.txt", "s");
  struct Case {
    const char* name;
    std::string path;  // the request that stalls
    Fault fault;
    bool withSelf;
    std::string box;
    bool passEnds;  // the common end of a pass; otherwise the process ends after the failure
  };
  const Case cases[] = {
      {"list never answered", "files.xml", Fault::Hold(), false, "box\tUnable to download...\t", true},
      {"list stops mid-body", "files.xml", Fault::StallAfter(40), false, "box\tUnable to download...\t", true},
      {"new launcher copy never answered", "passrun.bz2", Fault::Hold(), true,
       "box\tUnable to download...\tpassrun", true},
      {"big file stops mid-stream", "big.bin.bz2", Fault::StallAfter(100), false,
       "box\tUnable to download...\tbig.bin", false},
      {"batch never answered", "download.php", Fault::Hold(), false,
       "box\tUnable to download...\t\\nPath is case-sensitive - try to correct it.", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ignored;
    fs::remove_all(folder.Game(), ignored);
    fs::create_directories(folder.Game());
    FileListBuilder list;
    if (c.withSelf) list.Self("passrun", std::string(32, 'a'), 10);
    list.Add(big);
    list.Add(small);
    list.WriteTo(folder.Server());
    WriteBz2(folder.Server() / "passrun.bz2", "a newer launcher");
    server.ClearFaults();
    server.SetFault(c.path, c.fault);
    const PassResult r = Pass(server.BaseUrl());
    EXPECT_EQ(r.exitCode, 0) << r.Text();
    EXPECT_TRUE(r.Has(c.box)) << r.Text();
    EXPECT_TRUE(r.Has(kStatusFailed)) << r.Text();
    EXPECT_EQ(r.Has("buttons\t1"), c.passEnds) << r.Text();
    EXPECT_FALSE(fs::exists(folder.DataDat()));
  }
}

// At about 80 bytes a second each transfer takes longer than the limit on silence, and arrives. The
// limit is two seconds here: libcurl measures speed once a second, so one second is too coarse.
TEST_F(TimeLimitTest, SlowTransfersThatKeepMovingAreNeverCut) {
#ifdef LAUNCHER_UNDER_TSAN
  GTEST_SKIP() << "its two-second stall limit is too tight for a transfer slowed down by ThreadSanitizer";
#endif
  folder.environment = {{"LAUNCHER_STALL_TIMEOUT", "2"}};
  FileListBuilder list;
  const std::string content = RandomBytes(200, 5);
  ListEntry big = Publish("big.bin", content);
  big.size = 20000000;
  list.Add(big);
  list.Add(Publish("small.bin", content.substr(0, 100)));
  list.WriteTo(folder.Server());
  for (const char* path : {"files.xml", "big.bin.bz2", "download.php"}) server.SetFault(path, Fault::Trickle(25, 300));
  const PassResult r = Pass(server.BaseUrl());
  EXPECT_EQ(r.exitCode, 0) << r.Text();
  EXPECT_TRUE(r.Has(kStatusDone)) << r.Text();
  EXPECT_TRUE(folder.ReadGame("big.bin") == content);
  EXPECT_TRUE(folder.ReadGame("small.bin") == content.substr(0, 100));
}

}  // namespace
