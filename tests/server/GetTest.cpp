/*
 * Tests how the server answers plain requests and what it records about them. Each test fills a
 * temporary tree, fetches over loopback HTTP and compares the reply with the file on disk; several
 * then read the recorded requests back. They cover the framing of bodies, the decoding of escaped
 * paths, the refusal of paths with ".." segments, and several requests over one connection.
 */
#include "server/ServerTestSupport.h"
#include "server/TestServer.h"

struct GetTest : ::testing::Test {
  TempTree tree;
  // Needs the tree's root, so it has to stay below the tree.
  TestServer server{tree.Root()};
};

TEST_F(GetTest, ServesFileWithContentLength) {
  std::string content = RandomBytes(200000);
  WriteFile(tree.Root() / "files.xml", content);
  FetchResult result = Fetch(server.BaseUrl() + "files.xml");
  EXPECT_EQ(result.code, CURLE_OK);
  EXPECT_EQ(result.status, 200);
  EXPECT_EQ(result.contentLength, static_cast<curl_off_t>(content.size()));
  EXPECT_EQ(result.headers.find("chunked"), std::string::npos);
  EXPECT_TRUE(result.body == content);
}

TEST_F(GetTest, ChunkedReplyOmitsContentLength) {
  std::string content = RandomBytes(200000, 2);
  WriteFile(tree.Root() / "files.xml", content);
  server.SetChunked("files.xml");
  FetchResult chunked = Fetch(server.BaseUrl() + "files.xml");
  EXPECT_EQ(chunked.code, CURLE_OK);
  EXPECT_EQ(chunked.contentLength, -1);
  // The headers are checked as text too, since a reply must not carry both framings.
  EXPECT_EQ(chunked.headers.find("Content-Length"), std::string::npos);
  EXPECT_NE(chunked.headers.find("Transfer-Encoding: chunked"), std::string::npos);
  EXPECT_TRUE(chunked.body == content);

  // Switching back shows that the setting is read for each reply and not fixed by the first one.
  server.SetChunked("files.xml", false);
  EXPECT_EQ(Fetch(server.BaseUrl() + "files.xml").contentLength, static_cast<curl_off_t>(content.size()));
}

TEST_F(GetTest, EscapedTargetsReachTheDecodedFile) {
  struct Case {
    std::string target;
    std::string file;
  };
  // An escaped slash separates folders just like a plain one, and %C3%A4 decodes to the two bytes
  // of one UTF-8 character.
  const Case cases[] = {
      {"a%2Fb.exe.bz2", "a/b.exe.bz2"},
      {"data/maps/w%201.bin.bz2", "data/maps/w 1.bin.bz2"},
      {"x/%C3%A4.dat.bz2", "x/\xC3\xA4.dat.bz2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    WriteFile(tree.Root() / c.file, "contents of " + c.file);
    // Drops the previous case's request so that exactly one is expected below.
    server.ClearRequests();
    FetchResult result = Fetch(server.BaseUrl() + c.target);
    EXPECT_EQ(result.status, 200);
    EXPECT_EQ(result.body, "contents of " + c.file);
    std::vector<RecordedRequest> requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    // The path is recorded decoded and without the leading slash, while the target keeps the
    // escapes as sent.
    EXPECT_EQ(requests[0].path, c.file);
    EXPECT_EQ(requests[0].target, "/" + c.target);
  }
}

TEST_F(GetTest, MissingFileAndFolderAreNotFound) {
  std::filesystem::create_directories(tree.Root() / "folder");
  EXPECT_EQ(Fetch(server.BaseUrl() + "nothing.bz2").status, 404);
  // A folder that exists gets the same answer as a missing file, not a listing.
  EXPECT_EQ(Fetch(server.BaseUrl() + "folder").status, 404);
}

TEST_F(GetTest, PathsLeavingTheRootAreRefused) {
  // The marker text "outside" would show in a reply body if this file were ever served.
  WriteFile(tree.Base() / "secret", "outside");
  WriteFile(tree.Root() / "a/inside", "inside");
  // The last target would stay below the root, yet it is refused as well: a ".." segment is enough
  // for 403, escaped or not.
  for (const char* target : {"a/../../secret", "..%2Fsecret", "%2E%2E/secret", "a%2F..%2F..%2Fsecret",
                             "a/%2E%2E/inside"}) {
    SCOPED_TRACE(target);
    FetchOptions options;
    // libcurl normally resolves dot segments before sending, and then the server would never see
    // them.
    options.pathAsIs = true;
    FetchResult result = Fetch(server.BaseUrl() + target, options);
    EXPECT_EQ(result.status, 403);
    EXPECT_EQ(result.body.find("outside"), std::string::npos);
  }
  // An absolute path after the first "/" still stays below the root.
  FetchResult absolute = Fetch(server.BaseUrl() + (tree.Base() / "secret").string());
  // The path is looked up below the root, where nothing matches, so the answer is 404 and not 403.
  EXPECT_EQ(absolute.status, 404);
  EXPECT_EQ(absolute.body.find("outside"), std::string::npos);
}

// The launcher keeps one connection for the list and its batches; every request on it is served.
TEST_F(GetTest, ReusedConnectionServesEveryRequest) {
  WriteFile(tree.Root() / "files.xml", "list");
  WriteFile(tree.Root() / "a/b.bz2", "stream");
  // One handle serves all three requests because libcurl keeps the open connection with the
  // handle.
  CURL* curl = curl_easy_init();
  std::string body;
  // The leading plus turns the lambda into a plain function pointer, which the variadic
  // curl_easy_setopt needs.
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, +[](char* data, size_t size, size_t count, void* out) {
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
  });
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  for (const char* path : {"files.xml", "a/b.bz2", "files.xml"}) {
    std::string url = server.BaseUrl() + path;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    EXPECT_EQ(curl_easy_perform(curl), CURLE_OK);
  }
  long connects = -1;
  // The count covers only the latest transfer, so reuse shows as 0; the starting value of -1 would
  // expose a failed query.
  curl_easy_getinfo(curl, CURLINFO_NUM_CONNECTS, &connects);
  curl_easy_cleanup(curl);
  // The callback appends to one string, so the three bodies stand in request order.
  EXPECT_EQ(body, "liststreamlist");
  EXPECT_EQ(connects, 0);  // the last request went over the connection already open
  EXPECT_EQ(server.Requests().size(), 3u);
}

TEST_F(GetTest, RecordsHeadersAndBodies) {
  WriteFile(tree.Root() / "files.xml", "list");
  CURL* curl = curl_easy_init();
  curl_slist* headers = curl_slist_append(nullptr, "X-Probe: 42");
  // The query string stays in the recorded target but is no part of the path.
  std::string url = server.BaseUrl() + "files.xml?x=1";
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  // Discards the body; returning less than the full count would make libcurl abort the transfer.
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, +[](char*, size_t size, size_t count, void*) { return size * count; });
  ASSERT_EQ(curl_easy_perform(curl), CURLE_OK);
  // libcurl does not copy the header list, so it may be freed only once the transfer is over.
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  // The tree holds no "other.php"; the request is recorded whatever the reply, which is not
  // checked here.
  Post(server.BaseUrl() + "other.php", "a=b");

  std::vector<RecordedRequest> requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].path, "files.xml");
  EXPECT_EQ(requests[0].target, "/files.xml?x=1");
  // Asked for in lower case though sent as "X-Probe": header names match regardless of case.
  EXPECT_EQ(requests[0].Header("x-probe"), "42");
  EXPECT_EQ(requests[0].Header("Host"), "127.0.0.1:" + std::to_string(server.Port()));
  EXPECT_EQ(requests[1].method, "POST");
  EXPECT_EQ(requests[1].path, "other.php");
  EXPECT_EQ(requests[1].body, "a=b");

  server.ClearRequests();
  EXPECT_TRUE(server.Requests().empty());
}

TEST(TestServerTest, BaseUrlNamesTheLoopbackPort) {
  TempTree tree;
  TestServer first(tree.Root());
  // Both servers run at the same time over one tree, so they cannot share a port.
  TestServer second(tree.Root());
  EXPECT_GT(first.Port(), 0);
  EXPECT_NE(first.Port(), second.Port());
  EXPECT_EQ(first.BaseUrl(), "http://127.0.0.1:" + std::to_string(first.Port()) + "/");
  EXPECT_TRUE(first.CertificatePath().empty());
}
