/*
 * Runs real transfers against a live test server and checks what a client receives when a reply is
 * altered, cut, stalled or slowed. A test sets a fault for one path, fetches its URL and compares
 * the curl code, status and body with what the fault leaves of the file. Several tests repeat each
 * fetch with a Content-Length and with chunked encoding, since the two framings reveal a missing
 * end differently. A fault from SetFault lasts until it is cleared, while one from SetNextFault is
 * used up by a single request.
 */
#include "server/ServerTestSupport.h"
#include "server/TestServer.h"

#include <chrono>
#include <memory>
#include <thread>

struct FaultTest : ::testing::Test {
  TempTree tree;
  // Declared after the tree so that it is destroyed first and never outlives the folder it serves;
  // url below needs it already running.
  TestServer server{tree.Root()};
  std::string content = RandomBytes(200000, 4);
  std::string url = server.BaseUrl() + "big.bin.bz2";

  // The bytes are stored without compression despite the name, so replies compare directly with
  // content.
  void SetUp() override { WriteFile(tree.Root() / "big.bin.bz2", content); }
};

TEST_F(FaultTest, BodyChanges) {
  std::string damaged = content;
  damaged[70000] = static_cast<char>(~damaged[70000]);
  struct Case {
    const char* name;
    Fault fault;
    std::string body;
  };
  // Truncation comes before the append, so 10 + 4 = 14 bytes remain; in the other order the tail
  // would be cut off.
  Fault truncatedAndExtended = Fault::Truncate(10);
  truncatedAndExtended.append = "tail";
  const Case cases[] = {
      {"truncate", Fault::Truncate(100001), content.substr(0, 100001)},
      {"truncate beyond the end", Fault::Truncate(500000), content},
      {"damage", Fault::Damage(70000), damaged},
      {"append", Fault::Append("garbage"), content + "garbage"},
      {"truncate then append", truncatedAndExtended, content.substr(0, 10) + "tail"},
      {"body", Fault::Body("not bzip2"), "not bzip2"},
      {"empty body", Fault::Body(""), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server.SetFault("big.bin.bz2", c.fault);
    for (bool chunked : {false, true}) {
      // The setting stays with the path, so false has to be set explicitly to undo the previous
      // case's true.
      server.SetChunked("big.bin.bz2", chunked);
      FetchResult result = Fetch(url);
      EXPECT_EQ(result.code, CURLE_OK);
      EXPECT_EQ(result.status, 200);
      // libcurl gives -1 when no length was announced; otherwise the length is that of the changed
      // body, such as 14 for "truncate then append".
      EXPECT_EQ(result.contentLength, chunked ? -1 : static_cast<curl_off_t>(c.body.size()));
      // Comparing inside EXPECT_TRUE keeps a mismatch from printing 200000 raw bytes.
      EXPECT_TRUE(result.body == c.body) << "chunked " << chunked << ", got " << result.body.size();
    }
  }
}

TEST_F(FaultTest, StatusAndBody) {
  server.SetFault("big.bin.bz2", Fault::Reply(500, "Internal error"));
  FetchResult result = Fetch(url);
  EXPECT_EQ(result.code, CURLE_OK);
  EXPECT_EQ(result.status, 500);
  EXPECT_EQ(result.body, "Internal error");
  // The fixture writes no "files.xml", so this reply comes from the fault alone.
  server.SetFault("files.xml", Fault::Reply(200, "<files />"));
  EXPECT_EQ(Fetch(server.BaseUrl() + "files.xml").body, "<files />");
}

TEST_F(FaultTest, CutConnectionFailsTheTransfer) {
  for (bool chunked : {false, true}) {
    SCOPED_TRACE(chunked);
    server.SetChunked("big.bin.bz2", chunked);
    server.SetFault("big.bin.bz2", Fault::CutAfter(100000));
    FetchResult result = Fetch(url);
    EXPECT_NE(result.code, CURLE_OK);
    // With 200000 bytes announced and 100000 sent, libcurl can name the shortfall; a chunked reply
    // only lacks its final chunk, so no particular error is required.
    if (!chunked) {
      EXPECT_EQ(result.code, CURLE_PARTIAL_FILE);
      EXPECT_EQ(result.contentLength, static_cast<curl_off_t>(content.size()));
    }
    EXPECT_TRUE(result.body == content.substr(0, 100000)) << result.body.size();
  }
}

TEST_F(FaultTest, NextFaultsApplyOnceInOrder) {
  server.SetNextFault("big.bin.bz2", Fault::Reply(503, "busy"));
  server.SetNextFault("big.bin.bz2", Fault::CutAfter(10));
  EXPECT_EQ(Fetch(url).status, 503);
  EXPECT_EQ(Fetch(url).code, CURLE_PARTIAL_FILE);
  // Both queued faults are spent by now, so the file arrives unchanged.
  FetchResult healthy = Fetch(url);
  EXPECT_EQ(healthy.code, CURLE_OK);
  EXPECT_TRUE(healthy.body == content);
}

TEST_F(FaultTest, LastingFaultUntilCleared) {
  server.SetFault("big.bin.bz2", Fault::Reply(404, "gone"));
  // A queued fault goes ahead of the lasting one, which takes over again from the second fetch.
  server.SetNextFault("big.bin.bz2", Fault::Reply(502, "first"));
  EXPECT_EQ(Fetch(url).status, 502);
  EXPECT_EQ(Fetch(url).status, 404);
  EXPECT_EQ(Fetch(url).status, 404);
  EXPECT_EQ(Fetch(server.BaseUrl() + "files.xml").status, 404);  // other paths are untouched
  server.ClearFaults();
  EXPECT_EQ(Fetch(url).status, 200);
}

TEST_F(FaultTest, BatchReplyFaults) {
  WriteBz2(tree.Root() / "a.bz2", "first");
  WriteBz2(tree.Root() / "b.bz2", "second");
  std::string whole = Bz2("first") + Bz2("second");
  server.SetNextFault("download.php", Fault::Append("x"));
  // One byte short of the whole is the smallest cut, and it must still fail the transfer.
  server.SetNextFault("download.php", Fault::CutAfter(whole.size() - 1));
  std::string body = BatchBody("a.bz2*b.bz2");
  // The queue makes the order of the two posts matter: the first gets the extra byte, the second
  // the cut.
  EXPECT_TRUE(Post(server.BaseUrl() + "download.php", body).body == whole + "x");
  EXPECT_EQ(Post(server.BaseUrl() + "download.php", body).code, CURLE_PARTIAL_FILE);
  EXPECT_EQ(server.Requests().size(), 2u);
  EXPECT_EQ(server.Requests()[1].names, (std::vector<std::string>{"a.bz2", "b.bz2"}));
}

// A stalled server keeps the connection open and silent until the client gives up.
TEST_F(FaultTest, StallsSendNothingMore) {
  FetchOptions impatient;
  // Only the client's limit ends these transfers, so six fetches take about three seconds.
  impatient.timeoutMs = 500;
  struct Case {
    const char* name;
    Fault fault;
    std::size_t received;
    long status;  // 0: no status line arrived
  };
  // The first two cases both deliver no body; the status tells them apart, as only the second
  // sends headers.
  const Case cases[] = {
      {"hold", Fault::Hold(), 0, 0},
      {"stall after headers", Fault::StallAfter(0), 0, 200},
      {"stall mid-body", Fault::StallAfter(70000), 70000, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server.SetFault("big.bin.bz2", c.fault);
    for (bool chunked : {false, true}) {
      server.SetChunked("big.bin.bz2", chunked);
      FetchResult result = Fetch(url, impatient);
      EXPECT_EQ(result.code, CURLE_OPERATION_TIMEDOUT);
      EXPECT_EQ(result.status, c.status);
      EXPECT_TRUE(result.body == content.substr(0, c.received)) << result.body.size();
    }
  }
}

// A slow reply arrives whole, piece by piece.
TEST_F(FaultTest, TrickleSendsTheWholeBodyInPieces) {
  // The 200000 bytes go out as four pieces with 100 ms before each, so a fetch takes at least 0.4
  // s.
  server.SetFault("big.bin.bz2", Fault::Trickle(50000, 100));
  for (bool chunked : {false, true}) {
    server.SetChunked("big.bin.bz2", chunked);
    FetchResult result = Fetch(url);
    EXPECT_EQ(result.code, CURLE_OK);
    EXPECT_TRUE(result.body == content) << result.body.size();
  }
}

// A stalled reply does not keep the server from stopping.
TEST(FaultStop, StalledRepliesEndWhenTheServerStops) {
  TempTree tree;
  WriteFile(tree.Root() / "a.bin.bz2", "abc");
  // Held by pointer so that the test can stop the server while the client is still waiting.
  auto server = std::make_unique<TestServer>(tree.Root());
  server->SetFault("a.bin.bz2", Fault::Hold());
  FetchResult result;
  // The URL is copied into the thread because the server is destroyed while it runs; result is
  // shared and may be read only after the join.
  std::thread client([&result, url = server->BaseUrl() + "a.bin.bz2"] { result = Fetch(url); });
  while (server->Requests().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // The request has been recorded by now, so the stop meets a held reply and not an idle server.
  server.reset();
  client.join();
  EXPECT_NE(result.code, CURLE_OPERATION_TIMEDOUT);  // the server ended it, not the client's limit
}
