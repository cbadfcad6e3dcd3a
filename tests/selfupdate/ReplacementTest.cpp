// The whole replacement on this machine: a launcher stand-in (the pass runner) in a folder of its own,
// with the batch interpreter beside it, against the loopback server.

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "server/FileListBuilder.h"
#include "server/Fixtures.h"
#include "server/TestServer.h"

namespace fs = std::filesystem;

extern char** environ;

namespace {

const std::string kGamePath = "game.bin";

// A started pass runner: its output so far, line by line, and its end.
class Launcher {
public:
  Launcher(const fs::path& folder, const std::vector<std::string>& args, const std::string& base) {
    int out[2];
    if (pipe(out) != 0) return;
    // The environment carries the arguments on to the copy that the script starts without any.
    std::vector<std::string> env{"PASSRUN_BASE=" + base, "PASSRUN_GAMEPATH=" + kGamePath};
    for (char** e = environ; *e; ++e)
      if (std::strncmp(*e, "PASSRUN_", 8) != 0) env.emplace_back(*e);
    const std::string program = (folder / "passrun").string();
    // Built before the fork: the child of a threaded process may only call what is safe after fork.
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      close(out[0]);
      dup2(out[1], STDOUT_FILENO);
      close(out[1]);
      if (chdir(folder.c_str()) != 0) _exit(126);
      execve(program.c_str(), argv.data(), envp.data());
      _exit(127);
    }
    close(out[1]);
    output_ = out[0];
  }
  ~Launcher() {
    if (output_ >= 0) close(output_);
    if (pid_ > 0 && exitCode_ < 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  // Reads until a line equal to line has arrived or the output ends.
  bool WaitForLine(const std::string& line) {
    for (;;) {
      for (const auto& l : lines) if (l == line) return true;
      if (!ReadMore()) return false;
    }
  }
  // Reads to the end of the output and waits for the process.
  int Wait() {
    while (ReadMore()) {
    }
    int status = 0;
    waitpid(pid_, &status, 0);
    exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return exitCode_;
  }
  bool Has(const std::string& line) const {
    for (const auto& l : lines) if (l == line) return true;
    return false;
  }
  std::string Text() const {
    std::string all;
    for (const auto& l : lines) all += l + "\n";
    return all;
  }
  pid_t Pid() const { return pid_; }

  std::vector<std::string> lines;

private:
  bool ReadMore() {
    char buffer[4096];
    const ssize_t n = read(output_, buffer, sizeof buffer);
    if (n <= 0) return false;
    pending_.append(buffer, static_cast<size_t>(n));
    for (size_t end; (end = pending_.find('\n')) != std::string::npos; pending_.erase(0, end + 1))
      lines.push_back(pending_.substr(0, end));
    return true;
  }

  pid_t pid_ = -1;
  int output_ = -1;
  int exitCode_ = -1;
  std::string pending_;
};

// srv/ is served; the other folder is the launcher folder and the game folder, with the pass runner and the
// interpreter in it, as a player has them.
class ReplacementTest : public ::testing::Test {
protected:
  ReplacementTest() {
    char pattern[] = "/tmp/selfupdate_replacement.XXXXXX";
    root_ = mkdtemp(pattern);
    fs::create_directories(Server());
    fs::create_directories(Folder());
    fs::copy_file(PASSRUN, Folder() / "passrun");
    fs::copy_file(CMD_PROGRAM, Folder() / "cmd");
    server = std::make_unique<TestServer>(Server());
  }
  ~ReplacementTest() override {
    server.reset();
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  fs::path Server() const { return root_ / "srv"; }
  // A space and a non-ASCII letter: the script's path is handed over whole.
  fs::path Folder() const { return root_ / "Drakmoor L\xC3\xA4ufer"; }
  std::string Base() const { return server->BaseUrl(); }
  bool Exists(const std::string& name) const { return fs::exists(Folder() / name); }

  // Polls until done() holds, for up to a minute: the script waits two seconds before it swaps.
  static bool Eventually(const std::function<bool()>& done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
  }

  std::unique_ptr<TestServer> server;

private:
  fs::path root_;
};

TEST_F(ReplacementTest, NewerCopyReplacesTheRunningLauncherAndRunsItsOwnPass) {
  const std::string newer = ReadFile(PASSRUN) + "\nbuild 2 of the launcher\n";
  const ListEntry self = PublishFile(Server(), "passrun", newer);
  FileListBuilder list;
  list.Self("passrun", self.hash, self.size);
  list.Add(PublishFile(Server(), "marker.txt", "fetched by the new launcher", 1.0));
  list.WriteTo(Server());

  // It ends on its own or by the script's close request, whichever comes first: exit code 0 both ways.
  Launcher old(Folder(), {Base(), kGamePath}, Base());
  EXPECT_EQ(old.Wait(), 0) << old.Text();
  EXPECT_TRUE(old.Has("status\t-4\tDownloading passrun")) << old.Text();
  // Handed over: no end of the pass, no check phase.
  EXPECT_FALSE(old.Has("buttons\t1")) << old.Text();
  EXPECT_FALSE(old.Has("status\t1\tChecking files, please wait...")) << old.Text();

  // The new launcher's own pass ends by recording the list it applied.
  const bool swapped = Eventually([&] { return Exists("data.dat") && !Exists("update.bat"); });
  EXPECT_TRUE(swapped);
  EXPECT_FALSE(Exists("update.bat"));
  EXPECT_FALSE(Exists("passrun.new"));
  EXPECT_TRUE(ReadFile(Folder() / "passrun") == newer);
  EXPECT_EQ(ReadFile(Folder() / "marker.txt"), "fetched by the new launcher");
  const double applied = 1.0;
  EXPECT_EQ(ReadFile(Folder() / "data.dat"), std::string(reinterpret_cast<const char*>(&applied), 8));
  // One list for each launcher, and the new copy fetched once.
  int lists = 0, copies = 0;
  for (const RecordedRequest& r : server->Requests()) {
    lists += r.path == "files.xml";
    copies += r.target == "/passrun.bz2";
  }
  EXPECT_EQ(lists, 2);
  EXPECT_EQ(copies, 1);
}

TEST_F(ReplacementTest, MatchingLauncherGoesOnWithThePass) {
  FileListBuilder list;
  list.Self("passrun", Md5Hex(ReadFile(Folder() / "passrun")), 10);
  list.Add(PublishFile(Server(), "a.txt", "a", 1.0));
  list.WriteTo(Server());
  Launcher run(Folder(), {Base(), kGamePath}, Base());
  EXPECT_EQ(run.Wait(), 0);
  EXPECT_TRUE(run.Has("status\t6\tDownload complete, You may start the game")) << run.Text();
  EXPECT_TRUE(run.Has("buttons\t1"));
  EXPECT_FALSE(Exists("update.bat"));
  EXPECT_EQ(ReadFile(Folder() / "a.txt"), "a");
}

TEST_F(ReplacementTest, FailedFetchEndsThePassAndKeepsTheLauncher) {
  struct Case {
    const char* what;
    std::string selfPath;
    std::vector<std::string> boxes;
  };
  const Case cases[] = {
      // Nothing published under the name: the server's text is no bzip2 data.
      {"missing on the server", "passrun", {"box\tUnable to download...\tpassrun"}},
      // Another letter case names the running file, which cannot be written while it runs.
      {"running file in another case", "PASSRUN",
       {"box\t32\tFILE IN USE!\\n\\nYour game is running or file is being used by a different application. "
        "Please close the game first and try again!",
        "box\tUnable to download...\tPASSRUN"}},
  };
  const std::string launcher = ReadFile(Folder() / "passrun");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(Server());
    fs::create_directories(Server());
    if (c.selfPath == "PASSRUN") PublishFile(Server(), "PASSRUN", "a newer launcher");
    FileListBuilder list;
    list.Self(c.selfPath, Md5Hex("a newer launcher"), 20);
    list.Add(PublishFile(Server(), "a.txt", "a", 1.0));
    list.WriteTo(Server());

    Launcher run(Folder(), {Base(), kGamePath}, Base());
    EXPECT_EQ(run.Wait(), 0);
    std::vector<std::string> boxes;
    for (const auto& l : run.lines) if (l.rfind("box\t", 0) == 0) boxes.push_back(l);
    EXPECT_EQ(boxes, c.boxes) << run.Text();
    EXPECT_TRUE(run.Has("status\t3\tCould not update files"));
    EXPECT_TRUE(run.Has("buttons\t1"));  // the end of the pass
    EXPECT_FALSE(Exists("a.txt"));       // no check phase, no downloads
    EXPECT_FALSE(Exists("update.bat"));
    EXPECT_TRUE(ReadFile(Folder() / "passrun") == launcher);
  }
}

TEST_F(ReplacementTest, CloseRequestEndsAWaitingLauncherWithExitCodeZero) {
  // A server that takes the connection and never answers keeps the pass in its list request.
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), length), 0);
  ASSERT_EQ(listen(listener, 4), 0);
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const std::string silent = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/";

  Launcher waiting(Folder(), {silent, kGamePath}, silent);
  ASSERT_TRUE(waiting.WaitForLine("status\t8\tDownloading updates list")) << waiting.Text();
  // The script's own close request.
  WriteFile(Folder() / "close.bat", "taskkill /PID " + std::to_string(waiting.Pid()) + "\r\n");
  // Built before the fork: the child of a threaded process may only call what is safe after fork.
  const std::string program = (Folder() / "cmd").string();
  const std::string script = (Folder() / "close.bat").string();
  const pid_t interpreter = fork();
  if (interpreter == 0) {
    execl(program.c_str(), "cmd", script.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(interpreter, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(waiting.Wait(), 0) << waiting.Text();
  EXPECT_FALSE(waiting.Has("buttons\t1"));
  close(listener);
}

}  // namespace
