/*
 * Brings up a private Xvfb with an optional session bus, window manager and compositor, and takes
 * them all down again. start() makes a temporary folder with a home in it, then starts the
 * programs in an order where each finds what it needs: the display and bus address found by one
 * step are stored in members, and Environment() passes them to the next program. Each step returns
 * only when its program has proved ready, by a line on a pipe or by owning a selection, and throws
 * with the end of its log otherwise. stop() works from whatever the members hold, so it also
 * cleans up after a half-finished start.
 */
#include "xsupport/XTestServer.h"

#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "xsupport/ChildProgram.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// How long any one program gets to come up: generous, since tests run many servers in parallel.
constexpr int kStartTimeoutMs = 20000;

// The last part of a program's log, for the reason in an exception.
std::string LogTail(const std::string& path) {
  // A log that is missing or cannot be opened reads as empty and gives "(no output)", so building
  // an error message does not fail in its turn.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  std::string text = out.str();
  if (text.size() > 2000) text = "..." + text.substr(text.size() - 2000);
  return text.empty() ? std::string("(no output)") : text;
}

bool Ended(pid_t pid) {
  siginfo_t info{};
  // WNOWAIT leaves the ended program unreaped, so its pid cannot be reused before StopProgram
  // collects it. A failing call, as for a pid that is no child of ours, counts as ended. While the
  // program runs, si_pid keeps the 0 it was set to.
  if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) return true;
  return info.si_pid == pid;
}

// Reads one line a started program writes to `fd` (its display number, its bus address), giving
// up when the program ends or the time is over.
std::string ReadLine(int fd, pid_t pid, int timeoutMs) {
  std::string line;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (Clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    // Waits in slices of 50 ms so that a program that died is noticed long before the timeout.
    const int ready = poll(&p, 1, 50);
    if (ready < 0 && errno != EINTR) break;
    if (ready > 0) {
      char buffer[256];
      const ssize_t n = read(fd, buffer, sizeof buffer);
      if (n > 0) {
        // A line may come in pieces, so they are gathered until the newline; anything read after
        // it is dropped.
        line.append(buffer, static_cast<size_t>(n));
        const size_t end = line.find('\n');
        if (end != std::string::npos) return line.substr(0, end);
        continue;
      }
      if (n == 0) break;  // the program closed its end (ended) without a full line
    }
    if (Ended(pid)) break;
  }
  return {};
}

// Makes one level only, so parents must be made first, as start() does with .local before
// .local/share. A folder that already exists is accepted.
void MakeDir(const std::string& path, mode_t mode = 0700) {
  if (mkdir(path.c_str(), mode) != 0 && errno != EEXIST)
    throw std::runtime_error("cannot make " + path + ": " + std::strerror(errno));
}

}  // namespace

XTestServer::XTestServer(XServerOptions options) : options_(options) {
  try {
    start();
  } catch (...) {
    // The destructor does not run for an object whose constructor threw, so programs already
    // started and the folder must be cleaned up here.
    stop();
    throw;
  }
}

XTestServer::~XTestServer() { stop(); }

void XTestServer::start() {
  std::string pattern = (std::filesystem::temp_directory_path() / "xtest-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error(std::string("cannot make a folder: ") + std::strerror(errno));
  dir_ = pattern;
  home_ = dir_ + "/home";
  MakeDir(home_);
  MakeDir(home_ + "/Desktop");
  MakeDir(home_ + "/.config");
  MakeDir(home_ + "/.local");
  MakeDir(home_ + "/.local/share");
  MakeDir(home_ + "/.cache");
  MakeDir(dir_ + "/runtime");
  startXServer();
  if (options_.sessionBus) startSessionBus();
  if (options_.windowManager) startWindowManager();
  if (options_.compositor) startCompositor();
}

void XTestServer::startXServer() {
  int fds[2];
  // Close-on-exec keeps both ends out of programs started elsewhere; the write end reaches Xvfb
  // only through keepFds.
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
  SpawnRequest request;
  request.path = "Xvfb";
  // With -displayfd the server picks a free display number itself and writes it to the pipe, so
  // parallel tests do not compete for one. -noreset keeps it from resetting when the last client
  // leaves, as happens when waitForSelection closes its connection.
  request.args = {"-displayfd", std::to_string(fds[1]),
                  "-screen", "0", std::to_string(options_.width) + "x" + std::to_string(options_.height) + "x24",
                  "-dpi", "96", "-br", "-nolisten", "tcp", "-noreset"};
  request.env = Environment();
  request.stderrPath = dir_ + "/xvfb.log";
  request.stdoutPath = request.stderrPath + ".out";
  request.keepFds = {fds[1]};
  try {
    xserver_ = SpawnProgram(request);
  } catch (...) {
    close(fds[0]);
    close(fds[1]);
    throw;
  }
  // Our copy of the write end must go, or ReadLine would never see the end of the pipe when Xvfb
  // dies.
  close(fds[1]);
  const std::string number = ReadLine(fds[0], xserver_, kStartTimeoutMs);
  close(fds[0]);
  char* end = nullptr;
  const long n = std::strtol(number.c_str(), &end, 10);
  // The whole line must be a number: "99" gives display ":99", while an empty line or trailing
  // text is an error. xserver_ is already set, so stop() ends the server after the throw.
  if (number.empty() || *end != '\0' || n < 0)
    throw std::runtime_error("Xvfb did not report a display: " + LogTail(request.stderrPath));
  displayNumber_ = static_cast<int>(n);
  display_ = ":" + number;
}

void XTestServer::waitForSelection(const char* selection, pid_t pid, const std::string& log, const char* what) {
  Display* d = XOpenDisplay(display_.c_str());
  if (!d) throw std::runtime_error("cannot connect to " + display_);
  const Atom atom = XInternAtom(d, selection, False);
  const auto deadline = Clock::now() + std::chrono::milliseconds(kStartTimeoutMs);
  bool owned = false;
  while (Clock::now() < deadline) {
    // Owning the selection is the sign that the program has connected and taken up its role. The
    // owner is checked before the program's end, and the connection is closed before any throw.
    if (XGetSelectionOwner(d, atom) != None) {
      owned = true;
      break;
    }
    if (Ended(pid)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  XCloseDisplay(d);
  if (!owned)
    throw std::runtime_error(std::string(what) + " did not take " + selection + ": " + LogTail(log));
}

void XTestServer::startWindowManager() {
  SpawnRequest request;
  request.path = "openbox";
  request.args = {"--sm-disable"};
  request.env = Environment();
  request.cwd = home_;
  request.stderrPath = dir_ + "/openbox.log";
  request.stdoutPath = request.stderrPath;
  windowManager_ = SpawnProgram(request);
  waitForSelection("WM_S0", windowManager_, request.stderrPath, "openbox");
  // openbox takes the selection well before it manages windows, and a window mapped in between
  // stays unmanaged for good. Ready is when a probe window gets a frame; a probe that got lost in
  // that gap is replaced by a new one.
  Display* d = XOpenDisplay(display_.c_str());
  if (!d) throw std::runtime_error("cannot connect to " + display_);
  // This deadline is a fresh one after waitForSelection's, so a window manager may take up to 40
  // seconds in all before the start fails.
  const auto deadline = Clock::now() + std::chrono::milliseconds(kStartTimeoutMs);
  bool ready = false;
  while (!ready && Clock::now() < deadline && !Ended(windowManager_)) {
    const Window probe = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    XStoreName(d, probe, "xtest window manager probe");
    XMapWindow(d, probe);
    XSync(d, False);
    // Each probe gets 300 ms to be framed before a new one takes its place.
    const auto probeDeadline = Clock::now() + std::chrono::milliseconds(300);
    while (!ready && Clock::now() < probeDeadline) {
      Window root = 0, parent = 0, *children = nullptr;
      unsigned count = 0;
      // A managed window is moved into a frame, so its parent is no longer the root.
      if (XQueryTree(d, probe, &root, &parent, &children, &count)) ready = parent != root;
      if (children) XFree(children);
      if (!ready) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    XDestroyWindow(d, probe);
    XSync(d, False);
  }
  XCloseDisplay(d);
  if (!ready) throw std::runtime_error("openbox did not manage a window: " + LogTail(request.stderrPath));
}

void XTestServer::startCompositor() {
  SpawnRequest request;
  request.path = "xcompmgr";
  request.env = Environment();
  request.stderrPath = dir_ + "/xcompmgr.log";
  request.stdoutPath = request.stderrPath;
  compositor_ = SpawnProgram(request);
  // The selection's suffix is the screen number; startXServer sets up screen 0 only, which is also
  // why the window manager is awaited on WM_S0.
  waitForSelection("_NET_WM_CM_S0", compositor_, request.stderrPath, "xcompmgr");
}

void XTestServer::startSessionBus() {
  const std::string socket = dir_ + "/bus";
  const std::string config = dir_ + "/bus.conf";
  {
    // Our own configuration: no service activation (nothing starts behind the test's back) and
    // everyone may own any name, as test services do.
    std::ofstream out(config);
    out << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig>\n"
           "  <type>session</type>\n"
           "  <keep_umask/>\n"
           "  <listen>unix:path="
        << socket
        << "</listen>\n"
           "  <auth>EXTERNAL</auth>\n"
           "  <policy context=\"default\">\n"
           "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
           "    <allow eavesdrop=\"true\"/>\n"
           "    <allow own=\"*\"/>\n"
           "  </policy>\n"
           "</busconfig>\n";
    if (!out) throw std::runtime_error("cannot write " + config);
  }
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
  SpawnRequest request;
  request.path = "dbus-daemon";
  // --nofork keeps the daemon in the process we started, so bus_ is the pid that Ended and
  // StopProgram must act on.
  request.args = {"--config-file=" + config, "--nofork", "--nopidfile", "--print-address=" + std::to_string(fds[1])};
  request.env = Environment();
  request.stderrPath = dir_ + "/dbus.log";
  request.stdoutPath = request.stderrPath;
  request.keepFds = {fds[1]};
  try {
    bus_ = SpawnProgram(request);
  } catch (...) {
    close(fds[0]);
    close(fds[1]);
    throw;
  }
  close(fds[1]);
  const std::string address = ReadLine(fds[0], bus_, kStartTimeoutMs);
  close(fds[0]);
  if (address.empty()) throw std::runtime_error("dbus-daemon did not report its address: " + LogTail(request.stderrPath));
  // Set only now, so the programs started after this one get the address from Environment(), while
  // the daemon itself was given the placeholder.
  busAddress_ = address;
}

// May run more than once: ended pids become -1 and the folder name is cleared, so a second call
// finds nothing to do.
void XTestServer::stop() {
  // Clients first, so none of them sees its server vanish.
  for (pid_t* pid : {&compositor_, &windowManager_, &bus_}) {
    if (*pid > 0) StopProgram(*pid);
    *pid = -1;
  }
  if (xserver_ > 0) {
    StopProgram(xserver_);
    xserver_ = -1;
    removeServerFiles();
  }
  if (!dir_.empty() && std::getenv("XTEST_KEEP")) {
    std::fprintf(stderr, "XTestServer: kept %s (program logs in it)\n", dir_.c_str());
    // Clearing the name is what makes the removal below pass the folder by.
    dir_.clear();
  }
  if (!dir_.empty()) {
    std::error_code ec;
    // The error_code form does not throw for files it cannot remove, which matters because this
    // runs in the destructor.
    std::filesystem::remove_all(dir_, ec);
    dir_.clear();
  }
}

// Ends the server without warning while its clients still run. Their pids stay set, so stop() ends
// them later.
void XTestServer::KillServer() {
  if (xserver_ <= 0) return;
  kill(xserver_, SIGKILL);
  // The server must be reaped before removeServerFiles: an unreaped process still answers
  // kill(pid, 0) and would pass for a living owner, leaving the files in place.
  StopProgram(xserver_, 0);
  xserver_ = -1;
  removeServerFiles();
}

void XTestServer::removeServerFiles() {
  if (displayNumber_ < 0) return;
  // Only when the lock still names a server of ours: another test may already own the number.
  const std::string lock = "/tmp/.X" + std::to_string(displayNumber_) + "-lock";
  std::ifstream in(lock);
  long owner = 0;
  // The lock file holds the server's pid as padded decimal text, which >> reads past the spaces. A
  // missing or unreadable lock means nothing is removed, the socket included.
  if (!(in >> owner)) return;
  // A living owner is another test's server that took the number after ours ended.
  if (owner <= 0 || kill(static_cast<pid_t>(owner), 0) == 0 || errno != ESRCH) return;
  unlink(("/tmp/.X11-unix/X" + std::to_string(displayNumber_)).c_str());
  unlink(lock.c_str());
}

// Depends on how far the start has come: before the server reports its number there is no DISPLAY
// entry at all. XAUTHORITY, WAYLAND_DISPLAY and SESSION_MANAGER are dropped without a replacement,
// so programs do not find the desktop session the test was started from.
std::vector<std::string> XTestServer::Environment() const {
  static const char* const kReplaced[] = {"DISPLAY",         "DBUS_SESSION_BUS_ADDRESS", "HOME",
                                          "XDG_CONFIG_HOME", "XDG_DATA_HOME",            "XDG_CACHE_HOME",
                                          "XDG_RUNTIME_DIR", "XAUTHORITY",               "WAYLAND_DISPLAY",
                                          "SESSION_MANAGER"};
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) {
    const std::string entry = *e;
    const std::string key = entry.substr(0, entry.find('='));
    bool replaced = false;
    for (const char* r : kReplaced) replaced = replaced || key == r;
    if (!replaced) env.push_back(entry);
  }
  if (!display_.empty()) env.push_back("DISPLAY=" + display_);
  // Without a bus the variable names a socket that does not exist, so connecting fails; leaving it
  // unset could let a D-Bus library look for or launch a bus of its own.
  env.push_back("DBUS_SESSION_BUS_ADDRESS=" + (busAddress_.empty() ? "unix:path=" + dir_ + "/no-bus" : busAddress_));
  env.push_back("HOME=" + home_);
  env.push_back("XDG_CONFIG_HOME=" + home_ + "/.config");
  env.push_back("XDG_DATA_HOME=" + home_ + "/.local/share");
  env.push_back("XDG_CACHE_HOME=" + home_ + "/.cache");
  env.push_back("XDG_RUNTIME_DIR=" + dir_ + "/runtime");
  return env;
}

// The caller owns the connection and closes it with XCloseDisplay. Null also when the server no
// longer answers, since display_ keeps its value after KillServer.
Display* XTestServer::Connect() const {
  if (display_.empty()) return nullptr;
  return XOpenDisplay(display_.c_str());
}

// Lists the programs started and not yet stopped by this object; one that ended by itself is still
// included, as nothing here checks.
std::vector<pid_t> XTestServer::Processes() const {
  std::vector<pid_t> pids;
  for (pid_t pid : {xserver_, windowManager_, compositor_, bus_})
    if (pid > 0) pids.push_back(pid);
  return pids;
}
