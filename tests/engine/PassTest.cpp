// Whole passes of the headless pass runner against the loopback server.

#include <gtest/gtest.h>

#include "EngineTestSupport.h"

namespace {

// Runs whole passes through the headless runner and checks them from outside: the lines it
// printed, the requests the server recorded and the files on disk. A test usually publishes
// compressed files, writes the list that names them, sets a fault if it needs one, and only then
// starts the pass. Requests and faults stay in the server object between passes, so a test with
// several passes clears them before counting again. A failed pass can still exit with 0, which is
// why the printed lines decide.
const std::string kGamePath = "sys\\game.bin";
const std::string kStatusDone = "status\t6\tDownload complete, You may start the game";
const std::string kStatusUpToDate = "status\t7\tAll files are up to date, You may start the game";
// Where this is the very last line, the process stopped there, with neither "buttons" nor "end"
// after it. A pass that fails but runs to its end prints both behind it.
const std::string kStatusFailed = "status\t3\tCould not update files";

// Googletest builds a new fixture for each test, so folder, server and recorded requests start
// afresh; only passes within one test share them.
class PassTest : public ::testing::Test {
protected:
  // Options go in front of the two positional arguments: Pass({"--full-check"}) runs with
  // "--full-check", the base URL, then the game path. The vector is taken by value because it is
  // appended to.
  PassResult Pass(std::vector<std::string> options = {}) {
    options.push_back(server.BaseUrl());
    options.push_back(kGamePath);
    return folder.Run(options);
  }
  // Returns the list entry so that a test can change its size, hash or flags before adding it; the
  // published content stays as it was.
  ListEntry Publish(const std::string& path, const std::string& content, double timestamp = 1.5) {
    return PublishFile(folder.Server(), path, content, timestamp);
  }
  // Leaves out the list request, itself a GET, so that the GETs found here are fetches of single
  // files.
  std::vector<RecordedRequest> RequestsFor(const std::string& method) const {
    std::vector<RecordedRequest> found;
    for (const auto& r : server.Requests())
      if (r.method == method && r.path != "files.xml") found.push_back(r);
    return found;
  }
  // The file holds the bare 8 bytes of a double. EXPECT is used because ASSERT cannot return from
  // a function with a result; the min then keeps memcpy inside a file that is too short, and an
  // empty one gives 0.
  double StoredTimestamp() const {
    const std::string bytes = ReadFile(folder.DataDat());
    double value = 0;
    EXPECT_EQ(bytes.size(), 8u);
    std::memcpy(&value, bytes.data(), std::min<size_t>(bytes.size(), 8));
    return value;
  }

  // Must stay above the server, which is built from its path; members are initialised in this
  // order and destroyed in reverse, so the server goes first.
  PassFolder folder;
  TestServer server{folder.Server()};
};

TEST_F(PassTest, FreshPassFetchesEverythingAndRecordsTheNewestTimestamp) {
  FileListBuilder list;
  list.Add(Publish("data\\a.txt", std::string(5000, 'a'), 1.5));
  list.Add(Publish("data\\sub\\b.bin", "bee", 2.5));
  list.Add(Publish("c.txt", "", 0.5));
  list.WriteTo(folder.Server());

  const PassResult r = Pass();
  EXPECT_EQ(r.exitCode, 0) << r.Text();
  EXPECT_EQ(folder.ReadGame("data/a.txt"), std::string(5000, 'a'));
  EXPECT_EQ(folder.ReadGame("data/sub/b.bin"), "bee");
  EXPECT_EQ(folder.ReadGame("c.txt"), "");
  EXPECT_EQ(StoredTimestamp(), 2.5);
  // The runner prints a backslash doubled, so four in the source stand for two in the output. The
  // names in the POST below carry single ones.
  const std::vector<std::string> expected = {
      "buttons\t0",
      "status\t8\tDownloading updates list",
      "status\t8\t",
      "status\t1\tChecking files, please wait...",
      "status\t1\t",
      "status\t-4\tDownloading c.txt",
      "status\t-4\tDownloading data\\\\sub\\\\b.bin",
      kStatusDone,
      "buttons\t1",
      EndLine(2.5),
  };
  // data\a.txt's status is usually overtaken by the next file's before the label shows it; on a
  // slower build (the sanitizers') it may be seen.
  std::vector<std::string> lines = r.lines;
  // Erasing a line that was not printed changes nothing, so the comparison holds whether or not
  // the label caught it.
  std::erase(lines, std::string("status\t-4\tDownloading data\\\\a.txt"));
  EXPECT_EQ(lines, expected);
  const auto posts = RequestsFor("POST");
  ASSERT_EQ(posts.size(), 1u);
  // The names come in path order, not in the order a, b, c in which they were added above.
  EXPECT_EQ(posts[0].names, (std::vector<std::string>{"c.txt.bz2", "data\\a.txt.bz2", "data\\sub\\b.bin.bz2"}));
  EXPECT_EQ(posts[0].Header("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_TRUE(RequestsFor("GET").empty());
}

// One entry for each reason to fetch or keep a file, against a stored timestamp of 2.0. The second
// pass uses what the first left on disk, and the third what the second left.
TEST_F(PassTest, QuickPassAndFullCheck) {
  FileListBuilder list;
  list.Add(Publish("missing.txt", "new", 1.0));
  ListEntry stale = Publish("stale.txt", "fresh", 3.0);  // newer than the stored 2.0
  list.Add(stale);
  list.Add(Publish("old.txt", "right", 1.0));  // not newer: kept without a digest in a quick pass
  // Newer than 2.0 and different from the local copy, yet kept, because a once entry is left alone
  // when the file exists.
  ListEntry once = Publish("once.txt", "server copy", 9.0);
  once.once = true;
  list.Add(once);
  // Its 1.0 is older than the stored 2.0, so only the critical flag gets the wrong contents
  // noticed in a quick pass.
  ListEntry critical = Publish("critical.txt", "good", 1.0);
  critical.critical = true;
  list.Add(critical);
  list.WriteTo(folder.Server());
  folder.WriteGame("stale.txt", "old contents");
  folder.WriteGame("old.txt", "wrong but old");
  folder.WriteGame("once.txt", "local copy");
  folder.WriteGame("critical.txt", "bad");
  fs::create_directories(folder.DataDat().parent_path());
  // Written in the same raw form that StoredTimestamp reads back.
  const double stored = 2.0;
  WriteFile(folder.DataDat(), std::string(reinterpret_cast<const char*>(&stored), 8));

  const PassResult quick = Pass();
  EXPECT_EQ(quick.exitCode, 0) << quick.Text();
  auto posts = RequestsFor("POST");
  ASSERT_EQ(posts.size(), 1u);
  // Critical entries come first.
  EXPECT_EQ(posts[0].names, (std::vector<std::string>{"critical.txt.bz2", "missing.txt.bz2", "stale.txt.bz2"}));
  EXPECT_EQ(folder.ReadGame("old.txt"), "wrong but old");
  EXPECT_EQ(folder.ReadGame("once.txt"), "local copy");
  EXPECT_EQ(folder.ReadGame("critical.txt"), "good");
  // 3.0 comes from stale.txt. The 9.0 of once.txt does not count, since that file was not fetched.
  EXPECT_EQ(StoredTimestamp(), 3.0);
  EXPECT_TRUE(quick.Has(EndLine(3.0)));

  server.ClearRequests();
  const PassResult full = Pass({"--full-check"});
  EXPECT_EQ(full.exitCode, 0) << full.Text();
  posts = RequestsFor("POST");
  ASSERT_EQ(posts.size(), 1u);
  // The full check compares old.txt despite its age. The other fetched files match by now, and
  // once.txt is still kept although its contents differ from the list's.
  EXPECT_EQ(posts[0].names, (std::vector<std::string>{"old.txt.bz2"}));
  EXPECT_EQ(folder.ReadGame("old.txt"), "right");
  EXPECT_EQ(folder.ReadGame("once.txt"), "local copy");
  EXPECT_EQ(StoredTimestamp(), 3.0);  // 1.0 is not newer

  server.ClearRequests();
  const PassResult again = Pass({"--full-check"});
  EXPECT_TRUE(again.Has(kStatusUpToDate)) << again.Text();
  EXPECT_TRUE(RequestsFor("POST").empty());
}

TEST_F(PassTest, UnreachableHostEndsThePassWithStatusThree) {
  // Run is called directly, because Pass would add the address of the working server.
  const PassResult r = folder.Run({"http://127.0.0.1:1/", kGamePath});
  EXPECT_EQ(r.exitCode, 0);
  const std::vector<std::string> expected = {
      "buttons\t0", "status\t8\tDownloading updates list", "box\tUnable to download...\t", kStatusFailed,
      "buttons\t1", EndLine(0.0)};
  EXPECT_EQ(r.lines, expected);
}

TEST_F(PassTest, HtmlErrorPageIsAnInvalidList) {
  // The body is parsed as a list in spite of the 404, so the box speaks of XML and not of a failed
  // download. The stray closing tag makes it malformed.
  server.SetFault("files.xml", Fault::Reply(404, "<html><body>Not found</b></html>"));
  const PassResult r = Pass();
  EXPECT_EQ(r.exitCode, 0);
  ASSERT_EQ(r.Starting("box\t").size(), 1u) << r.Text();
  EXPECT_EQ(r.Starting("box\t")[0].rfind("box\tError in XML file!\t", 0), 0u);
  // The status text is merely cleared; no failure status follows, but the buttons come back.
  EXPECT_EQ(r.Starting("status\t").back(), "status\t8\t");
  EXPECT_TRUE(r.Has("buttons\t1"));
}

TEST_F(PassTest, ListWithoutContentLength) {
  FileListBuilder list;
  list.Add(Publish("a.txt", "x"));
  list.WriteTo(folder.Server());
  // A chunked reply announces no length, so the list has to be read to its end without knowing its
  // size.
  server.SetChunked("files.xml");
  const PassResult r = Pass();
  EXPECT_TRUE(r.Has(kStatusDone)) << r.Text();
  EXPECT_EQ(folder.ReadGame("a.txt"), "x");
}

TEST_F(PassTest, SingleGetUrlsKeepSlashesAndEscapeTheRest) {
  FileListBuilder list;
  for (const char* path : {"data\\maps\\w 1.bin", "a\\b_c-d~e.txt", "x\\\xC3\xA4.dat"}) {
    ListEntry e = Publish(path, std::string("content of ") + path);
    // One byte above the 9437184 that BatchesCloseAboveTheLimit still sees batched, so this is the
    // smallest size that gets its own GET.
    e.size = 9437185;  // big: fetched by a GET of its own
    list.Add(e);
  }
  list.Add(Publish("small.txt", "s"));
  list.WriteTo(folder.Server());
  const PassResult r = Pass();
  EXPECT_EQ(r.exitCode, 0) << r.Text();
  std::vector<std::string> targets;
  for (const auto& g : RequestsFor("GET")) targets.push_back(g.target);
  // Backslashes become slashes, the space becomes %20 and the two UTF-8 bytes are escaped one by
  // one, while the characters _ - ~ and . stay.
  EXPECT_EQ(targets, (std::vector<std::string>{"/a/b_c-d~e.txt.bz2", "/data/maps/w%201.bin.bz2", "/x/%C3%A4.dat.bz2"}));
  ASSERT_EQ(RequestsFor("POST").size(), 1u);
  EXPECT_EQ(folder.ReadGame("x/\xC3\xA4.dat"), "content of x\\\xC3\xA4.dat");
}

TEST_F(PassTest, BatchesCloseAboveTheLimit) {
  FileListBuilder list;
  // The listed sizes count, not the few bytes really sent. f0 and f1 add up to 18874368, which
  // leaves the batch open; the single byte of f2 takes it to 18874369 and closes it. f3 and f4
  // reach 18874368 again, so f5 still joins them.
  const int64_t sizes[] = {9437184, 9437184, 1, 9437184, 9437184, 9437184};
  for (int i = 0; i < 6; ++i) {
    ListEntry e = Publish("f" + std::to_string(i) + ".txt", "file " + std::to_string(i));
    e.size = sizes[i];
    list.Add(e);
  }
  list.WriteTo(folder.Server());
  const PassResult r = Pass();
  EXPECT_TRUE(r.Has(kStatusDone)) << r.Text();
  const auto posts = RequestsFor("POST");
  ASSERT_EQ(posts.size(), 2u);
  EXPECT_EQ(posts[0].names, (std::vector<std::string>{"f0.txt.bz2", "f1.txt.bz2", "f2.txt.bz2"}));
  EXPECT_EQ(posts[1].names, (std::vector<std::string>{"f3.txt.bz2", "f4.txt.bz2", "f5.txt.bz2"}));
  EXPECT_TRUE(RequestsFor("GET").empty());
}

TEST_F(PassTest, ManyStreamsInOneBlockAndOneStreamOverManyBlocks) {
  FileListBuilder list;
  for (int i = 0; i < 40; ++i) list.Add(Publish("small\\s" + std::to_string(i), std::to_string(i)));
  std::string big;
  unsigned seed = 7;
  // Pseudo-random bytes hardly compress, so the stream stays about as long as the data. Unsigned
  // overflow wraps by definition, and the top byte is taken because the low bits of such a
  // generator repeat quickly.
  for (int i = 0; i < 3 * 1024 * 1024; ++i) big += static_cast<char>((seed = seed * 1103515245 + 12345) >> 24);
  list.Add(Publish("big.bin", big));
  list.WriteTo(folder.Server());
  const PassResult r = Pass();
  EXPECT_TRUE(r.Has(kStatusDone)) << r.Text();
  for (int i = 0; i < 40; ++i) EXPECT_EQ(folder.ReadGame("small/s" + std::to_string(i)), std::to_string(i));
  // Compared inside EXPECT_TRUE so that a failure does not print megabytes of bytes.
  EXPECT_TRUE(folder.ReadGame("big.bin") == big);
}

TEST_F(PassTest, MissingOnceIsRebuiltMissingTwiceEndsTheProcess) {
  FileListBuilder list;
  list.Add(Publish("a.txt", "a"));
  list.Add(Publish("b.txt", "b"));
  list.WriteTo(folder.Server());
  // Applies to one request only: the first POST is told that a name is missing, the second gets
  // the real answer, hence two POSTs.
  server.SetNextFault("download.php", Fault::Body("Missing a.txt.bz2"));
  const PassResult once = Pass();
  EXPECT_TRUE(once.Has(kStatusDone)) << once.Text();
  EXPECT_EQ(RequestsFor("POST").size(), 2u);
  EXPECT_EQ(folder.ReadGame("b.txt"), "b");

  server.ClearRequests();
  fs::remove(folder.Game() / "a.txt");
  fs::remove(folder.Game() / "b.txt");
  // Still listed but gone from the server, so the repeated request cannot succeed either.
  fs::remove(folder.Server() / "b.txt.bz2");
  const PassResult twice = Pass({"--full-check"});
  EXPECT_EQ(twice.exitCode, 0);
  EXPECT_TRUE(twice.Has("box\tUnable to download...\tb.txt\\nPath is case-sensitive - try to correct it."))
      << twice.Text();
  EXPECT_EQ(twice.lines.back(), kStatusFailed);
  // One repeat and no more: the second missing answer ends the process.
  EXPECT_EQ(RequestsFor("POST").size(), 2u);
}

TEST_F(PassTest, FailedGetEndsTheProcessWithoutDataDat) {
  FileListBuilder list;
  ListEntry e = Publish("big.bin", std::string(100000, 'z'));
  e.size = 20000000;
  list.Add(e);
  list.WriteTo(folder.Server());
  struct Case {
    const char* name;
    Fault fault;
  };
  // "trailing" has to stay last. Its stream ends complete, so big.bin is put in place although the
  // pass fails, and a case after it would find a good file with nothing to fetch.
  const Case cases[] = {{"cut", Fault::CutAfter(20)}, {"short", Fault::Truncate(30)}, {"empty", Fault::Body("")},
                        {"damaged", Fault::Damage(40)}, {"trailing", Fault::Append("junk")}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server.ClearFaults();
    server.ClearRequests();
    server.SetFault("big.bin.bz2", c.fault);
    const PassResult r = Pass();
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(r.Has("box\tUnable to download...\tbig.bin")) << r.Text();
    EXPECT_EQ(r.lines.back(), kStatusFailed);
    EXPECT_TRUE(r.Starting("end\t").empty());
    EXPECT_FALSE(fs::exists(folder.DataDat()));
    // A failed GET is not tried again.
    EXPECT_EQ(RequestsFor("GET").size(), 1u);
  }
}

TEST_F(PassTest, BatchAnsweringFewerNamesFails) {
  FileListBuilder list;
  list.Add(Publish("a.txt", "a"));
  list.Add(Publish("b.txt", "b"));
  list.WriteTo(folder.Server());
  // One complete stream for two names: a.txt gets its contents, and the reply ends before b.txt.
  server.SetFault("download.php", Fault::Body(Bz2("a")));
  const PassResult r = Pass();
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.lines.back(), kStatusFailed) << r.Text();
  // The contents of the first stream must not land under the second name. The existence check
  // comes first so that a missing file is not read.
  EXPECT_FALSE(folder.GameHas("b.txt") && folder.ReadGame("b.txt") == "a");
  EXPECT_EQ(RequestsFor("POST").size(), 1u);
}

TEST_F(PassTest, DigestMismatchIsReportedAndNotRecorded) {
  FileListBuilder list;
  ListEntry e = Publish("a.txt", "a", 4.0);
  // Right in length but not the digest of "a", so the transfer succeeds and only the comparison
  // fails.
  e.hash = std::string(32, '0');
  list.Add(e);
  list.WriteTo(folder.Server());
  const PassResult r = Pass();
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_TRUE(r.Has("box\ta.txt\tHashes mismatch!")) << r.Text();
  EXPECT_TRUE(r.Has(kStatusFailed));
  EXPECT_FALSE(r.Has(kStatusDone));
  // The pass runs to its end, but the entry's 4.0 is not taken as the newest timestamp.
  EXPECT_TRUE(r.Has(EndLine(0.0)));
  EXPECT_FALSE(fs::exists(folder.DataDat()));
}

TEST_F(PassTest, FullDiskShowsTheWriteBox) {
  FileListBuilder list;
  std::string data(300000, 'q');
  list.Add(Publish("a.bin", data));
  list.WriteTo(folder.Server());
  // The last argument limits the size of a written file, standing in for a full disk. The repeated
  // letter compresses to very little, so it is the unpacked 300000 bytes that cross the limit.
  const PassResult r = folder.Run({server.BaseUrl(), kGamePath}, 100000);
  EXPECT_EQ(r.exitCode, 0);
  const auto boxes = r.Starting("box\t112\tn = ");
  ASSERT_EQ(boxes.size(), 1u) << r.Text();
  EXPECT_EQ(r.lines.back(), kStatusFailed);
}

TEST_F(PassTest, DirectoryThatCannotBeMade) {
  FileListBuilder list;
  list.Add(Publish("blocked\\a.txt", "a"));
  list.WriteTo(folder.Server());
  folder.WriteGame("blocked", "a plain file");
  const PassResult r = Pass();
  EXPECT_EQ(r.exitCode, 0);
  // 183 is the Windows code ERROR_ALREADY_EXISTS: the name is taken, but by a plain file and not a
  // folder.
  EXPECT_TRUE(r.Has("box\t183\tblocked")) << r.Text();
  EXPECT_EQ(r.lines.back(), kStatusFailed);
}

TEST_F(PassTest, DataDatThatCannotBeCreated) {
  FileListBuilder list;
  list.Add(Publish("a.txt", "a", 2.0));
  list.WriteTo(folder.Server());
  fs::create_directories(folder.DataDat());  // a folder where the file belongs
  const PassResult r = Pass();
  EXPECT_EQ(r.exitCode, 0);
  const auto boxes = r.Starting("box\tpassrun\tCannot create file");
  EXPECT_EQ(boxes.size(), 1u) << r.Text();
  // The files themselves arrived, so the done status is printed before the timestamp is stored.
  // The failure there skips the re-enabling of the buttons and leaves the end line at 0.0 instead
  // of 2.0.
  EXPECT_TRUE(r.Has(kStatusDone));
  EXPECT_FALSE(r.Has("buttons\t1"));
  EXPECT_TRUE(r.Has(EndLine(0.0)));
}

TEST_F(PassTest, MalformedBaseEndsTheProcess) {
  const PassResult r = folder.Run({"http://127.0.0.1:1/base", kGamePath});
  // The missing final slash is found before the pass begins: not even "buttons\t0" is printed, and
  // the exit code is 1, unlike the 0 of a pass that fails on its way.
  EXPECT_EQ(r.exitCode, 1);
  const std::vector<std::string> expected = {"box\tError\tAddress is not ending with \"/\"! (Did you use Brisgen?)"};
  EXPECT_EQ(r.lines, expected);
}

TEST_F(PassTest, RefusedPathWritesNothing) {
  // Written by hand with a matching hash and a small size, so that the path is the one reason to
  // refuse the entry.
  const std::string list = "<list><normal path=\"..\\outside.txt\" hash=\"" + Md5Hex("x") + "\" size=\"10\"/></list>";
  WriteFile(folder.Server() / "files.xml", list);
  WriteBz2(folder.Server() / "../outside.txt.bz2", "x");
  const PassResult r = Pass();
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_TRUE(r.Has("box\tError in XML file!\tUnsafe path in the update list: \"..\\\\outside.txt\"")) << r.Text();
  // The place where the entry would land if its path were followed out of the game folder.
  EXPECT_FALSE(fs::exists(folder.Game() / ".." / "outside.txt"));
  EXPECT_TRUE(RequestsFor("POST").empty());
}

TEST_F(PassTest, DifferentLauncherThatCannotBeFetchedEndsThePass) {
  FileListBuilder list;
  // This digest differs from the launcher's own and no such file is published, so the pass tries
  // to replace the launcher first, fails, and never gets to a.txt.
  list.Self("passrun", std::string(32, 'a'), 10);
  list.Add(Publish("a.txt", "a"));
  list.WriteTo(folder.Server());
  const PassResult r = Pass();
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_TRUE(r.Has("box\tUnable to download...\tpassrun")) << r.Text();
  EXPECT_TRUE(r.Has(kStatusFailed));
  EXPECT_TRUE(r.Has("buttons\t1"));
  EXPECT_FALSE(folder.GameHas("a.txt"));

  // The same launcher: the pass goes on.
  FileListBuilder same;
  // With the digest of the real launcher file there is nothing to replace, and a.txt is fetched.
  same.Self("passrun", Md5Hex(ReadFile(folder.Launcher() / "passrun")), 10);
  same.Add(Publish("a.txt", "a"));
  same.WriteTo(folder.Server());
  EXPECT_TRUE(Pass().Has(kStatusDone));
}

// A fixture of its own, because the scheme is chosen when the server is constructed.
class HttpsPassTest : public ::testing::Test {
protected:
  PassFolder folder;
  TestServer server{folder.Server(), TestServer::Scheme::Https};
};

TEST_F(HttpsPassTest, SelfSignedCertificateNeedsBothFlags) {
  FileListBuilder list;
  list.Add(PublishFile(folder.Server(), "a.txt", "secure"));
  list.WriteTo(folder.Server());
  // Without flags the certificate is checked, and the pass already fails at the list.
  const PassResult verified = folder.Run({server.BaseUrl(), kGamePath});
  EXPECT_TRUE(verified.Has("box\tUnable to download...\t")) << verified.Text();
  EXPECT_TRUE(verified.Has(kStatusFailed));

  const PassResult relaxed = folder.Run({"--no-verify-peer", "--no-verify-host", server.BaseUrl(), kGamePath});
  EXPECT_TRUE(relaxed.Has(kStatusDone)) << relaxed.Text();
  EXPECT_EQ(ReadFile(folder.Game() / "a.txt"), "secure");
}

}  // namespace
