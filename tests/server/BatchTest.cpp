/*
 * Checks the server's answer to a batch: names joined by asterisks are posted to download.php and
 * come back as the published bzip2 streams, one after the other, or as a Missing text. The
 * fixture's Post wraps a name list with BatchBody and sends it; the tests then compare the reply
 * byte for byte and look at what the server recorded.
 */
#include "server/ServerTestSupport.h"
#include "server/TestServer.h"

// A root with two published streams, a\b.txt and c.txt, posted for as the launcher posts batches.
struct BatchTest : ::testing::Test {
  // Declared before the server, which takes its root from it. Members are destroyed in reverse, so
  // the server is gone before the folder.
  TempTree tree;
  TestServer server{tree.Root()};
  std::string first = RandomBytes(150000, 3);
  std::string second = "second file";

  void SetUp() override {
    WriteBz2(tree.Root() / "a/b.txt.bz2", first);
    WriteBz2(tree.Root() / "c.txt.bz2", second);
  }

  FetchResult Post(const std::string& nameList) {
    // The leading colons are needed: inside the class, plain Post would find this one-argument
    // member.
    return ::Post(server.BaseUrl() + "download.php", BatchBody(nameList));
  }
};

TEST_F(BatchTest, RepliesWithTheNamedStreamsInOrder) {
  FetchResult result = Post("c.txt.bz2*a\\b.txt.bz2");
  ASSERT_EQ(result.code, CURLE_OK);
  EXPECT_EQ(result.status, 200);
  EXPECT_TRUE(result.body == Bz2(second) + Bz2(first));
  // Joined bzip2 streams unpack to the joined contents, in the order of the names and not of
  // publishing.
  EXPECT_TRUE(Bunzip2(result.body) == second + first);

  std::vector<RecordedRequest> requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].path, "download.php");
  EXPECT_EQ(requests[0].names, (std::vector<std::string>{"c.txt.bz2", "a\\b.txt.bz2"}));
  EXPECT_EQ(requests[0].body, BatchBody("c.txt.bz2*a\\b.txt.bz2"));
  EXPECT_EQ(requests[0].Header("Content-Type"), "application/x-www-form-urlencoded");
}

TEST_F(BatchTest, LargeBatchBodyIsServed) {
  // Thousands of names: the escaped, compressed list is far beyond the 8 KiB that form handlers of
  // the HTTP library accept by default.
  std::string names;
  for (int i = 0; i < 4000; ++i) {
    // The factor shares no divisor with the prime 100003, so the 4000 numbers are all different,
    // yet jump about: 13 gives 102947, less 100003 is 2944. Scattered digits compress less well
    // than a running count, which helps the body past the size checked below.
    const std::string name = "small\\f" + std::to_string(i * 7919 % 100003) + ".txt";
    WriteBz2(tree.Root() / ("small/f" + std::to_string(i * 7919 % 100003) + ".txt.bz2"), name);
    names += (i ? "*" : "") + name + ".bz2";
  }
  ASSERT_GT(BatchBody(names).size(), 8192u);
  FetchResult result = Post(names);
  ASSERT_EQ(result.code, CURLE_OK);
  EXPECT_EQ(result.status, 200);
  EXPECT_EQ(server.Requests().at(0).names.size(), 4000u);
}

TEST_F(BatchTest, SingleNameWithoutSeparator) {
  FetchResult result = Post("a\\b.txt.bz2");
  EXPECT_TRUE(result.body == Bz2(first));
  EXPECT_EQ(server.Requests().at(0).names, std::vector<std::string>{"a\\b.txt.bz2"});
}

TEST_F(BatchTest, MissingNameRepliesWithMissingText) {
  FetchResult result = Post("a\\b.txt.bz2*data\\x.bin.bz2*c.txt.bz2");
  EXPECT_EQ(result.status, 200);
  // One missing name replaces the whole reply, even the stream named before it. The status stays
  // 200, so only the body tells.
  EXPECT_EQ(result.body, "Missing data\\x.bin.bz2");
  EXPECT_EQ(server.Requests().at(0).names,
            (std::vector<std::string>{"a\\b.txt.bz2", "data\\x.bin.bz2", "c.txt.bz2"}));
}

TEST_F(BatchTest, MissingTextCanFollowTheStreamsBeforeIt) {
  server.SetMissingAfterStreams(true);
  FetchResult result = Post("a\\b.txt.bz2*c.txt.bz2*gone.bz2*a\\b.txt.bz2");
  // With the switch on, the reply ends at the missing name: the fourth name exists but is no
  // longer served.
  EXPECT_TRUE(result.body == Bz2(first) + Bz2(second) + "Missing gone.bz2");
}

TEST_F(BatchTest, NamesLeavingTheRootCountAsMissing) {
  // The file really exists beside the root, so the Missing text comes from the step outside and
  // not from an absent file.
  WriteBz2(tree.Base() / "secret.bz2", "outside");
  EXPECT_EQ(Post("..\\secret.bz2").body, "Missing ..\\secret.bz2");
}

TEST_F(BatchTest, BodyWithoutBzip2ListIsABadRequest) {
  // In turn: a list that is no bzip2 data, no files field at all, and a percent sign without hex
  // digits.
  for (const char* body : {"files=plain", "other=1", "files=%ZZ"}) {
    SCOPED_TRACE(body);
    FetchResult result = ::Post(server.BaseUrl() + "download.php", body);
    EXPECT_EQ(result.status, 400);
  }
}
