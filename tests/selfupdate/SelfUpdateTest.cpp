// selfUpdate called on this (main) thread against the loopback server. The running launcher is this
// test program, so the launcher folder is the program's own build folder: every test works there, one
// at a time (a lock across the test processes), and removes what it wrote.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Units/DownloaderThread.h"
#include "controls/ALProgressBar.h"
#include "controls/ImgBtn.h"
#include "engine/PassControls.h"
#include "passrun/EnglishTexts.h"
#include "platform/forms/Label.h"
#include "platform/os/Process.h"
#include "server/FileListBuilder.h"
#include "server/Fixtures.h"
#include "server/TestServer.h"
#include "support/TestMain.h"
#include "Units/TransferState.h"  // last: its names are short

namespace fs = std::filesystem;

namespace {

// Stands in for the real end of the application, so the test process lives on and the requests to
// end can be counted. SetUp resets it, and tests that run several rounds do so themselves.
int terminateCalls = 0;
void countTerminate() { ++terminateCalls; }

const std::string kOther = "Other Launcher";
const std::string kSubFolder = "selfupdate_sub";
const std::string kSpaced = "a b+c~d_e-f.exe";
const std::string kAnsi = "L\xC3\xA4ufer.exe";

// Prepares the state that selfUpdate finds in a pass: the controls, a thread object, a curl handle
// and the launcher folder as current directory. SetUp takes the lock before it touches the folder,
// and TearDown gives it back last, so test processes never clean up under each other. The server
// and its own temporary folder need no lock and live from constructor to destructor.
class SelfUpdateTest : public ::testing::Test, protected PassControls {
protected:
  SelfUpdateTest() {
    char pattern[] = "/tmp/selfupdate_tests.XXXXXX";
    serverRoot_ = mkdtemp(pattern);
    server_ = std::make_unique<TestServer>(serverRoot_);
  }

  void SetUp() override {
    const fs::path exe = StringToUtf8(ApplicationExeName());
    folder = exe.parent_path();
    name = exe.filename().string();
    // O_CLOEXEC keeps a started program from inheriting the descriptor, and with it the lock, past
    // the end of the test.
    lock_ = open((folder / "selfupdate_tests.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(lock_, 0);
    // Blocks until the process that holds the lock closes its descriptor. The system also releases
    // it when that process dies, so a crash leaves no lasting lock behind.
    ASSERT_EQ(flock(lock_, LOCK_EX), 0);
    // A script that ran here would close this very process.
    ASSERT_FALSE(fs::exists(folder / "cmd"));
    // Clears what a run that never reached TearDown may have left. A stale .new copy, for one,
    // would add a line to the script.
    RemoveWritten();
    previousDirectory_ = fs::current_path();
    fs::current_path(folder);

    thread = MakeThread(S(server_->BaseUrl()));
    curlHandle = curl_easy_init();
    ASSERT_NE(curlHandle, nullptr);
    terminateCalls = 0;
    // Must be in place before selfUpdate is called, since a successful update asks the application
    // to end.
    applicationTerminate = countTerminate;
    gBoxes->Clear();
  }

  // Also runs when an assertion in SetUp has failed, so each resource is checked first: the handle
  // may be null, the previous directory empty and the lock still -1.
  void TearDown() override {
    // Null after a successful update, because selfUpdate has then released the handle itself.
    if (curlHandle) curl_easy_cleanup(curlHandle);
    curlHandle = nullptr;
    thread.reset();
    if (!previousDirectory_.empty()) fs::current_path(previousDirectory_);
    // Has to come before the close, which releases the lock and lets another test process into the
    // folder.
    RemoveWritten();
    if (lock_ >= 0) close(lock_);
  }

  ~SelfUpdateTest() override {
    // The server goes first, so that it no longer serves from the folder being removed.
    server_.reset();
    std::error_code ignored;
    fs::remove_all(serverRoot_, ignored);
  }

  void RemoveWritten() const {
    // With an error code, remove_all reports trouble there and does not throw, so one stubborn
    // file does not stop the loop.
    std::error_code ignored;
    for (const std::string& written :
         {name + ".new", std::string("update.bat"), kOther, kOther + ".new", kSubFolder, kSpaced, kAnsi})
      fs::remove_all(folder / written, ignored);
  }

  // Publishes content under listPath and returns the self entry that names it.
  File Publish(const std::string& listPath, const std::string& content) const {
    const ListEntry e = PublishFile(serverRoot_, listPath, content);
    return File(false, false, S(listPath), e.hash, e.size, 0.0);
  }
  // Publishes nothing: the digest is taken from digestOf alone. A test can thus name a file that
  // the server lacks, or one whose content differs from what the list promises.
  static File Entry(const std::string& path, const std::string& digestOf, int64_t size = 100) {
    return File(false, false, S(path), Md5Hex(digestOf), size, 0.0);
  }

  std::string Script() const { return ReadFile(folder / "update.bat"); }
  bool HasScript() const { return fs::exists(folder / "update.bat"); }
  std::vector<std::string> Targets() const {
    std::vector<std::string> targets;
    for (const RecordedRequest& r : server_->Requests()) targets.push_back(r.target);
    return targets;
  }
  std::string Pid() const { return std::to_string(GetCurrentProcessId()); }

  // The common end of every refused or failed update. It looks at the last box only, so callers
  // check earlier boxes themselves. The handle must still be there, unlike after a success, and
  // the thread must hold no open file.
  void ExpectFailureEnd(const String& boxText) {
    const std::vector<RecordedBox> boxes = gBoxes->Boxes();
    // Leaves only this helper, not the calling test, but protects the calls to back() below.
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes.back().caption, u"Unable to download...");
    EXPECT_EQ(boxes.back().text, boxText);
    EXPECT_EQ(boxes.back().type, MB_OK | MB_ICONERROR);
    EXPECT_EQ(status.Tag(), 3);
    EXPECT_EQ(status.Caption(), u"Could not update files");
    EXPECT_FALSE(HasScript());
    EXPECT_EQ(terminateCalls, 0);
    EXPECT_NE(curlHandle, nullptr);  // the pass's end releases it
    EXPECT_EQ(thread->file, INVALID_HANDLE_VALUE);
  }

  fs::path folder;  // the launcher folder
  std::string name;  // the launcher file name
  std::unique_ptr<TDownloaderThread> thread;
  std::unique_ptr<TestServer> server_;

private:
  fs::path serverRoot_;
  fs::path previousDirectory_;
  int lock_ = -1;
};

bool IsExecutable(const fs::path& path) { return access(path.c_str(), X_OK) == 0; }

TEST_F(SelfUpdateTest, MatchingDigestChangesNothing) {
  // The entry carries the digest of the running program itself, so there is nothing to fetch and
  // selfUpdate returns 0 without a request, a box or a caption.
  const File self = Entry(name, ReadFile(folder / name));
  EXPECT_EQ(selfUpdate(thread.get(), self), 0);
  EXPECT_TRUE(server_->Requests().empty());
  EXPECT_TRUE(gBoxes->Boxes().empty());
  EXPECT_EQ(status.Caption(), u"");
  EXPECT_EQ(status.Tag(), 0);
  EXPECT_FALSE(HasScript());
  EXPECT_FALSE(fs::exists(folder / (name + ".new")));
  EXPECT_EQ(terminateCalls, 0);
}

TEST_F(SelfUpdateTest, OwnNameIsFetchedAsNewCopyAndSwappedByEightLines) {
  // The content starts with the ELF magic because the fetched copy is expected to become
  // executable, which depends on its first bytes.
  const std::string program = std::string("\x7f" "ELF\x02\x01\x01", 7) + std::string(70000, 'p');
  const File self = Publish(name, program);
  // 1 means handed over: the copy is fetched, the script written, the handle released and the
  // application asked to end.
  EXPECT_EQ(selfUpdate(thread.get(), self), 1);

  EXPECT_EQ(Targets(), (std::vector<std::string>{"/" + name + ".bz2"}));
  EXPECT_TRUE(ReadFile(folder / (name + ".new")) == program);
  EXPECT_TRUE(IsExecutable(folder / (name + ".new")));
  // The new copy arrives as .new because the running launcher still occupies the name. The script
  // closes this process, pauses through three pings, deletes the old file and only then renames
  // the copy, since ren does not replace an existing file. It starts the result and deletes itself
  // last.
  EXPECT_EQ(Script(), "@echo off\r\nchcp 65001\r\ntaskkill /PID " + Pid() +
                          "\r\nping 127.0.0.1 -n 3 > nul\r\ndel \"" + name + "\"\r\nren \"" + name + ".new\" \"" +
                          name + "\"\r\nstart \"\" \"" + name + "\"\r\ndel update.bat\r\n");
  EXPECT_TRUE(gBoxes->Boxes().empty());
  EXPECT_EQ(status.Tag(), -4);
  EXPECT_EQ(status.Caption(), S("Downloading " + name));
  EXPECT_EQ(terminateCalls, 1);
  EXPECT_EQ(curlHandle, nullptr);
}

TEST_F(SelfUpdateTest, OtherNameIsFetchedUnderItsOwnNameAndStaleNewCopyAddsTheRename) {
  // Another name is free, so the file is written there directly and no rename is needed: seven
  // lines. If a .new copy of that name already lies in the folder, the ren line appears all the
  // same, which makes eight.
  for (const bool stale : {false, true}) {
    SCOPED_TRACE(stale ? "stale .new copy" : "no .new copy");
    RemoveWritten();
    thread->received = 0;  // as at this point of every pass
    if (stale) WriteFile(folder / (kOther + ".new"), "left over");
    // The first round succeeded and so used up its handle; the second needs one of its own.
    if (!curlHandle) curlHandle = curl_easy_init();
    terminateCalls = 0;
    const File self = Publish(kOther, "plain data, not a program");
    EXPECT_EQ(selfUpdate(thread.get(), self), 1);

    EXPECT_EQ(ReadFile(folder / kOther), "plain data, not a program");
    EXPECT_FALSE(IsExecutable(folder / kOther));
    const std::string rename = stale ? "ren \"" + kOther + ".new\" \"" + kOther + "\"\r\n" : "";
    // The del line names the running launcher, while start names the fetched file.
    EXPECT_EQ(Script(), "@echo off\r\nchcp 65001\r\ntaskkill /PID " + Pid() +
                            "\r\nping 127.0.0.1 -n 3 > nul\r\ndel \"" + name + "\"\r\n" + rename + "start \"\" \"" +
                            kOther + "\"\r\ndel update.bat\r\n");
    EXPECT_EQ(terminateCalls, 1);
  }
}

TEST_F(SelfUpdateTest, FolderPartTravelsAsEscapedSlashAndNamesTheFilesInTheScript) {
  fs::create_directories(folder / kSubFolder);
  // One path takes three forms: the backslash of the list stays in the script, the request carries
  // it as %2F, and on disk it separates folder and file.
  const std::string path = kSubFolder + "\\b.exe";
  const File self = Publish(path, "#!/bin/sh\necho new\n");
  EXPECT_EQ(selfUpdate(thread.get(), self), 1);
  EXPECT_EQ(Targets(), (std::vector<std::string>{"/" + kSubFolder + "%2Fb.exe.bz2"}));
  EXPECT_EQ(ReadFile(folder / kSubFolder / "b.exe"), "#!/bin/sh\necho new\n");
  EXPECT_TRUE(IsExecutable(folder / kSubFolder / "b.exe"));
  EXPECT_NE(Script().find("\r\nstart \"\" \"" + path + "\"\r\n"), std::string::npos) << Script();
}

TEST_F(SelfUpdateTest, UrlEscapesTheAnsiBytesWithBz2AppendedFirst) {
  struct Case {
    std::string path;  // UTF-8
    std::string target;
  };
  // Space and plus become %20 and %2B, while tilde, underscore, hyphen and dot stay as they are.
  // The umlaut is U+00E4: C3 A4 in UTF-8, but the single byte E4 in the ANSI code page, hence %E4.
  const Case cases[] = {
      {kSubFolder + "\\deeper\\l.exe", "/" + kSubFolder + "%2Fdeeper%2Fl.exe.bz2"},
      {kSpaced, "/a%20b%2Bc~d_e-f.exe.bz2"},
      {kAnsi, "/L%E4ufer.exe.bz2"},  // one ANSI byte, not two UTF-8 bytes
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // Targets() returns everything recorded since the last clearing, so without this a round would
    // also see the requests of those before it.
    server_->ClearRequests();
    gBoxes->Clear();
    thread->received = 0;
    // Nothing is published: the server's "Not Found" text is refused by the writer.
    EXPECT_EQ(selfUpdate(thread.get(), Entry(c.path, "anything")), -1);
    EXPECT_EQ(Targets(), (std::vector<std::string>{c.target}));
    ExpectFailureEnd(S(c.path));
  }
}

TEST_F(SelfUpdateTest, FailedTransferOrVerificationEndsWithoutScript) {
  struct Case {
    const char* what;
    Fault fault;
    bool wrongDigest;
    std::vector<std::string> captionsBefore;  // boxes before "Unable to download..."
  };
  // A reply that is no bzip2 data ends with the final box alone. An empty or cut stream and a
  // wrong digest each raise one more box before it, and captionsBefore holds that box's caption.
  const Case cases[] = {
      {"text reply", Fault::Reply(200, "Missing launcher"), false, {}},
      {"error page", Fault::Reply(500, "<html>Server error</html>"), false, {}},
      {"empty body", Fault::Reply(200, ""), false, {"2"}},  // md5File finds no new copy
      {"unpacked digest differs", Fault{}, true, {"Other Launcher"}},  // "Hashes mismatch!"
      {"stream cut short", Fault::Truncate(30), false, {"2"}},  // a cut stream leaves no copy behind
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RemoveWritten();
    gBoxes->Clear();
    thread->received = 0;
    server_->ClearFaults();
    File self = Publish(kOther, std::string(5000, 'n'));
    // The size stays that of the published file, so the digest is the only thing that does not
    // match.
    if (c.wrongDigest) self = Entry(kOther, "another build", self.size);
    server_->SetFault(kOther + ".bz2", c.fault);
    EXPECT_EQ(selfUpdate(thread.get(), self), -1);
    ExpectFailureEnd(S(kOther));
    const std::vector<RecordedBox> boxes = gBoxes->Boxes();
    std::vector<std::string> before;
    // Stops before the last box, which ExpectFailureEnd has checked. Written as i + 1 < size() it
    // also holds for an empty vector, where size() - 1 would wrap around.
    for (size_t i = 0; i + 1 < boxes.size(); ++i) before.push_back(StringToUtf8(boxes[i].caption));
    EXPECT_EQ(before, c.captionsBefore);
  }
}

TEST_F(SelfUpdateTest, NextPassAfterARefusedReplyFetchesCleanly) {
  // The fault serves a single request: the first pass gets the text, the second the published
  // stream. The same entry then succeeds, so nothing of the refused reply may end up in the new
  // file.
  server_->SetNextFault(kOther + ".bz2", Fault::Reply(200, "Missing launcher"));
  const File self = Publish(kOther, "build 3");
  EXPECT_EQ(selfUpdate(thread.get(), self), -1);

  // The full check's new thread object, and its pass.
  curl_easy_cleanup(curlHandle);
  thread = MakeThread(S(server_->BaseUrl()), true);
  curlHandle = curl_easy_init();
  EXPECT_EQ(selfUpdate(thread.get(), self), 1);
  EXPECT_EQ(ReadFile(folder / kOther), "build 3");
}

TEST_F(SelfUpdateTest, PathsThatCouldChangeTheScriptAreRefusedWithoutARequest) {
  // The path is written between double quotes into the script. A quote would end the argument
  // early, and the interpreter expands percent signs even inside quotes. Absolute paths, drive
  // letters and parent steps would lead out of the launcher folder.
  const char* const refused[] = {
      "\\launcher", "/tmp/launcher", "C:launcher", "a:b", "..", "sub\\..\\launcher", "../launcher",
      "a\"b", "50%", "%PATH%", "a^b", "a&b", "a|b", "a<b", "a>b", "a\tb", "a\x01" "b", "a\x7f" "b",
      // The script's own name and the interpreter's, in any case and behind any folder.
      "update.bat", "UPDATE.BAT", "Update.Bat", "sub\\update.bat", "sub/UpDate.bat", "cmd", "CMD", "sub\\Cmd",
  };
  for (const char* path : refused) {
    SCOPED_TRACE(path);
    gBoxes->Clear();
    // Without the reset, the tag 3 of the round before would satisfy ExpectFailureEnd even if this
    // round set nothing.
    status.SetTag(0);
    EXPECT_EQ(selfUpdate(thread.get(), Entry(path, "a newer launcher")), -1);
    ASSERT_EQ(gBoxes->Boxes().size(), 1u);
    ExpectFailureEnd(S(path));
  }
  EXPECT_TRUE(server_->Requests().empty());
}

// Names that only look like the script's or the interpreter's are fetched like any other.
TEST_F(SelfUpdateTest, NamesBesideTheScriptsAreFetched) {
  for (const std::string path : {"update.bat.exe", "cmd.exe", "xupdate.bat", "cmdx"}) {
    SCOPED_TRACE(path);
    RemoveWritten();
    std::error_code ignored;
    // RemoveWritten does not know these four names, so the test removes them itself, before the
    // fetch and again after it.
    fs::remove(folder / path, ignored);
    thread->received = 0;
    if (!curlHandle) curlHandle = curl_easy_init();
    server_->ClearRequests();
    const File self = Publish(path, "build of " + path);
    EXPECT_EQ(selfUpdate(thread.get(), self), 1);
    EXPECT_EQ(Targets(), (std::vector<std::string>{"/" + path + ".bz2"}));
    EXPECT_EQ(ReadFile(folder / path), "build of " + path);
    fs::remove(folder / path, ignored);
  }
}

TEST_F(SelfUpdateTest, ScriptThatCannotBeCreatedRaisesAfterReleasingTheHandle) {
  fs::create_directory(folder / "update.bat");  // a folder is never opened as a file
  const File self = Publish(kOther, "build 2");
  EXPECT_THROW(selfUpdate(thread.get(), self), EFCreateError);
  // The order shows here: the handle is released before the script is created, and the request to
  // end comes after it. A failure in between therefore leaves no handle, and the launcher keeps
  // running.
  EXPECT_EQ(curlHandle, nullptr);
  EXPECT_EQ(terminateCalls, 0);
  EXPECT_TRUE(fs::is_directory(folder / "update.bat"));
}

}  // namespace
