/*
 * Builds a throw-away game folder around a copy of the launcher and drives that copy on a private
 * X server. Publish and Configure come first, because they prepare the update server and the
 * settings written into the copy; resource edits then rewrite the program file, and Start brings
 * up the X server and launches it. From there input is sent as pointer and key events, and results
 * are read back as screen pixels compared with pictures decoded from this program's own resources.
 * Two X connections share the work: one for input and pixels, the other for counting mapped
 * windows.
 */
#include "WindowFixture.h"

#include <netinet/in.h>
#include <openssl/evp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <thread>

#include "app/Pngpack.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/PngImage.h"
#include "platform/rtl/String.h"
#include "server/FileListBuilder.h"
#include "server/Fixtures.h"

// Last: its macros (None, Bool, Status) clash with the names above.
#include <X11/Xlib.h>

extern char** environ;

namespace launcher_e2e {

namespace {

std::vector<std::string> OwnEnvironment() {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  return env;
}

// Runs a tool to its end and fails the test with its output when it does not succeed.
void RunTool(const std::string& program, const std::vector<std::string>& args) {
  // The 60 s allowed here is longer than the fixture's 50 s watchdog, so within a test a hanging
  // tool is ended by the watchdog first.
  ChildProgram tool(program, args, OwnEnvironment(), "");
  const int code = tool.ExitCode(60000);
  if (code != 0) throw std::runtime_error(program + " failed (" + std::to_string(code) + "): " + tool.Stderr());
}

// Scanlines hold blue, green, red, and a null alpha row means the picture is opaque. Bytes 10 20
// 30 (hex) without alpha become 0xFF302010.
Picture FromPng(const TPngImage& png) {
  Picture p;
  p.width = png.Width();
  p.height = png.Height();
  p.argb.reserve(static_cast<size_t>(p.width) * p.height);
  for (int y = 0; y < p.height; ++y) {
    const std::uint8_t* bgr = png.Scanline(y);
    const std::uint8_t* alpha = png.AlphaScanline(y);
    for (int x = 0; x < p.width; ++x) {
      const std::uint32_t a = alpha ? alpha[x] : 255;
      p.argb.push_back(a << 24 | std::uint32_t{bgr[3 * x + 2]} << 16 | std::uint32_t{bgr[3 * x + 1]} << 8 |
                       bgr[3 * x]);
    }
  }
  return p;
}

void LoadNamed(const char16_t* name, TPngImage& png) {
  const HRSRC found = FindResourceW(HInstance, name, RT_RCDATA);
  if (!found) throw std::runtime_error("no picture resource " + StringToUtf8(name));
  png.LoadFromBytes(static_cast<const std::uint8_t*>(LockResource(LoadResource(HInstance, found))),
                    SizeofResource(HInstance, found));
}

// The total bar as its control composes it: background or bar picture, then the decoration.
Picture ComposedTotalBar(bool full) {
  TPngImage base, decoration;
  LoadNamed(full ? u"TOTAL_BAR" : u"TOTAL_BAR_BACKGROUND", base);
  base.RemoveTransparency();
  LoadNamed(u"TOTAL_BAR_DECORATION", decoration);
  const int w = kTotalBar.Width(), h = kTotalBar.Height();
  TBitmap buffer;
  // The buffer has no alpha channel, so the pixels copied out below get a fixed alpha of 0xFF;
  // Mismatches would skip them otherwise.
  buffer.SetPixelFormat(pf24bit);
  buffer.SetSize(w, h);
  buffer.Canvas()->CopyRect(Rect(0, 0, w, h), base.Canvas(), Rect(0, 0, w, h));
  buffer.Canvas()->StretchDraw(Rect(0, 0, decoration.Width(), decoration.Height()), &decoration);
  Picture p;
  p.width = w;
  p.height = h;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const TColor c = buffer.Canvas()->Pixels(x, y);  // 0x00BBGGRR
      // Red and blue change places while green stays where it is: 0x00302010 becomes 0xFF102030.
      p.argb.push_back(0xFF000000u | (c & 0xFF) << 16 | (c & 0xFF00) | (c >> 16 & 0xFF));
    }
  }
  return p;
}

// Lowest byte first: 01 02 00 00 gives 513. Nothing checks the range, so the caller must make sure
// that at + 4 lies within the buffer. The top byte is cast before its shift to keep it out of an
// int's sign bit.
std::uint32_t ReadLe32(const std::vector<std::uint8_t>& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

std::vector<std::uint8_t> Sha1(const std::vector<std::uint8_t>& data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_Digest(data.data(), data.size(), digest, &size, EVP_sha1(), nullptr) != 1 || size != 20)
    throw std::runtime_error("SHA-1 failed");
  return {digest, digest + 20};
}

}  // namespace

// Opens the pack in this program's own resources on each call, so edits made to the launcher's
// copy never change the expected picture.
Picture PackPicture(int key) {
  TPngPack pack(MAKEINTRESOURCEW(1));
  TPngImage png;
  pack.GetImage(key, &png);
  return FromPng(png);
}

Picture NamedPicture(const char16_t* name) {
  TPngImage png;
  LoadNamed(name, png);
  return FromPng(png);
}

Picture FullTotalBar() { return ComposedTotalBar(true); }

int Mismatches(const std::vector<std::uint32_t>& shown, const Picture& picture, const Picture& other, int* compared) {
  int looked = 0, wrong = 0;
  // Different sizes count as wholly wrong with nothing compared, so Shows, which asks for at least
  // 50 compared pixels, cannot succeed on them.
  if (shown.size() != picture.argb.size() || other.argb.size() != picture.argb.size()) {
    if (compared) *compared = 0;
    return static_cast<int>(picture.argb.size());
  }
  for (size_t i = 0; i < shown.size(); ++i) {
    const std::uint32_t p = picture.argb[i], o = other.argb[i];
    // Pixels that look the same in both pictures cannot tell which one is on the screen, so they
    // are left out. White is excluded for the expected picture only; a pixel that is white just in
    // the other one still counts.
    if (p >> 24 != 0xFF || o >> 24 != 0xFF || (p & 0xFFFFFF) == (o & 0xFFFFFF) || (p & 0xFFFFFF) == 0xFFFFFF)
      continue;
    ++looked;
    // The top byte of a grabbed pixel is masked off, so only colour decides.
    wrong += (shown[i] & 0xFFFFFF) != (p & 0xFFFFFF);
  }
  if (compared) *compared = looked;
  return wrong;
}

// The pack is a body XORed with its 20-byte digest, repeated, followed by that digest in the
// clear. The body holds picture data and then a directory of 12-byte records, with the key at byte
// 0 and the data offset at byte 8. The smallest accepted size, 32, is one record plus the digest.
std::vector<std::uint8_t> PackWithout(const std::vector<std::uint8_t>& pack, int key) {
  if (pack.size() < 32) throw std::runtime_error("no image pack");
  const std::vector<std::uint8_t> digest(pack.end() - 20, pack.end());
  std::vector<std::uint8_t> plain(pack.begin(), pack.end() - 20);
  for (size_t i = 0; i < plain.size(); ++i) plain[i] ^= digest[i % 20];
  // The directory runs back from the end to the record of the picture at offset 0.
  size_t start = plain.size();
  // Steps back one record at a time: with 1024 plain bytes it looks at 1012, then 1000, and so on.
  // The check for 12 remaining bytes keeps the unsigned position from wrapping below zero.
  while (start >= 12) {
    start -= 12;
    if (ReadLe32(plain, start + 8) == 0) break;
  }
  // All picture data is kept, including that of the dropped key, because removing it would shift
  // the offsets held by the remaining records.
  std::vector<std::uint8_t> rebuilt(plain.begin(), plain.begin() + static_cast<long>(start));
  // Every record with the key is dropped, duplicates too; a key that is not there leaves the
  // directory as it was.
  for (size_t at = start; at + 12 <= plain.size(); at += 12)
    if (static_cast<int>(ReadLe32(plain, at)) != key) rebuilt.insert(rebuilt.end(), plain.begin() + static_cast<long>(at), plain.begin() + static_cast<long>(at + 12));
  // The digest is taken over the plain bytes, so it must be computed before the XOR, which then
  // uses it as the new mask.
  const std::vector<std::uint8_t> fresh = Sha1(rebuilt);
  for (size_t i = 0; i < rebuilt.size(); ++i) rebuilt[i] ^= fresh[i % 20];
  rebuilt.insert(rebuilt.end(), fresh.begin(), fresh.end());
  return rebuilt;
}

// The thread sleeps until the destructor sets finished_ or the limit passes. The predicate makes a
// spurious wake-up harmless and also catches a flag set before the wait began.
Watchdog::Watchdog(std::chrono::seconds limit) {
  thread_ = std::thread([this, limit] {
    std::unique_lock lock(mutex_);
    if (done_.wait_for(lock, limit, [this] { return finished_; })) return;
    // Null when no test is running, hence the question marks.
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::fprintf(stderr, "%s.%s ran past %lld s: ended\n", test ? test->test_suite_name() : "?",
                 test ? test->name() : "?", static_cast<long long>(limit.count()));
    std::fflush(stderr);
    // Ends the process without running destructors, so the fixture's temporary folder stays behind
    // in this case.
    std::_Exit(1);
  });
}

// The flag is set under the mutex so the waiting thread cannot miss it between its check and its
// sleep. The join must finish before the mutex and condition variable are destroyed.
Watchdog::~Watchdog() {
  {
    std::lock_guard lock(mutex_);
    finished_ = true;
  }
  done_.notify_all();
  thread_.join();
}

// The socket listens but accept is never called: the kernel completes the connection, so a client
// connects and then waits for a reply. Binding to port 0 lets the system choose a free port, which
// getsockname reads back. If any step fails, port_ stays 0.
SilentServer::SilentServer() {
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd_, 8) != 0 ||
      getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    return;
  port_ = ntohs(address.sin_port);
}

SilentServer::~SilentServer() {
  if (fd_ >= 0) close(fd_);
}

LauncherE2E::LauncherE2E() {
  // A writable array, because mkdtemp replaces the X characters in place.
  char pattern[] = "/tmp/launcher_e2e.XXXXXX";
  if (!mkdtemp(pattern)) throw std::runtime_error("no temporary folder");
  root_ = pattern;
  fs::create_directories(Srv());
  fs::create_directories(App());
  fs::copy_file(LAUNCHER_PROGRAM, Program());
  fs::copy_file(CMD_PROGRAM, App() / "cmd");
}

LauncherE2E::~LauncherE2E() {
  // The launcher goes first, then the connections, then the X server they belong to. Setting
  // XTEST_KEEP leaves the folder for inspection, and the error code keeps a failed removal from
  // throwing out of the destructor.
  launcher_.reset();
  if (watch_) XCloseDisplay(watch_);
  if (display_) XCloseDisplay(display_);
  x_.reset();
  http_.reset();
  if (!std::getenv("XTEST_KEEP")) {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
}

// Each call writes a list of just its own files. Later calls reuse the running server, so its
// address, already written into a configured launcher, stays valid.
void LauncherE2E::Publish(const std::vector<std::pair<std::string, std::string>>& files, double timestamp) {
  FileListBuilder list;
  for (const auto& [path, content] : files) list.Add(PublishFile(Srv(), path, content, timestamp));
  list.WriteTo(Srv());
  if (!http_) http_ = std::make_unique<TestServer>(Srv());
}

void LauncherE2E::Configure(const LauncherSettings& settings) {
  std::string base = settings.base;
  if (base.empty()) {
    // Without a server yet, an empty list is published so that there is a base address to write.
    if (!http_) Publish({});
    base = http_->BaseUrl();
  }
  const fs::path values = root_ / "values.txt";
  // The unnamed stream closes at the end of this statement, so the file is complete before the
  // tool reads it.
  std::ofstream(values) << "first text =\n"
                        << "base address = " << base << "\n"
                        << "shortcut name = " << settings.shortcutName << "\n"
                        << "shortcut flag = " << settings.shortcutFlag << "\n"
                        << "second flag = 0\n"
                        << "game path = " << settings.gamePath << "\n";
  EditCopyOfProgram([&](const fs::path& copy) {
    RunTool(SETTINGSBLOCK_TOOL, {"--replace", copy.string(), values.string()});
  });
}

// The program file may still be busy for a moment after the last launcher ended, and a tool that
// rewrites it in place would fail then; so the tool works on a copy that is renamed over it.
void LauncherE2E::EditCopyOfProgram(const std::function<void(const fs::path&)>& edit) {
  // The copy lies in the same folder, so the rename stays within one file system and replaces the
  // program in one step. If the edit throws, the program is left as it was.
  const fs::path copy = Program().string() + ".edit";
  fs::copy_file(Program(), copy, fs::copy_options::overwrite_existing);
  edit(copy);
  fs::rename(copy, Program());
}

// Starts from the program's present resources, so successive edits add up. The whole section is
// rebuilt from the items and put in place by objcopy.
void LauncherE2E::EditResources(const std::function<void(std::vector<ResourceItem>&)>& edit) {
  std::vector<ResourceItem> items = ParseResourceSection(ReadResourceSection(Utf8ToString(Program().string())));
  edit(items);
  const std::vector<std::uint8_t> section = BuildResourceSection(items);
  const fs::path file = root_ / "resources.bin";
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(section.data()),
                                              static_cast<std::streamsize>(section.size()));
  EditCopyOfProgram([&](const fs::path& copy) {
    RunTool("objcopy", {"--update-section", ".rsrc=" + file.string(), copy.string()});
  });
}

void LauncherE2E::ReplaceText(const std::vector<int>& ids, const std::u16string& text) {
  EditResources([&](std::vector<ResourceItem>& items) {
    for (int id : ids) {
      // Old entries go first, so an id ends up with exactly one text, even if it had none before.
      std::erase_if(items, [&](const ResourceItem& item) { return item.typeId == RT_STRING_ID && item.id == id; });
      std::vector<std::uint8_t> bytes;
      for (char16_t c : text) {
        // UTF-16 with the low byte first: the letter A is stored as 41 00.
        bytes.push_back(static_cast<std::uint8_t>(c & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(c >> 8));
      }
      items.push_back({RT_STRING_ID, {}, id, {}, bytes});
    }
  });
}

void LauncherE2E::Start(const XServerOptions& options, const std::vector<std::string>& extraEnv) {
  // A test that tries several servers ends the previous run first.
  launcher_.reset();
  if (watch_) XCloseDisplay(watch_);
  if (display_) XCloseDisplay(display_);
  // Cleared before the steps below that can throw; otherwise the destructor would close the same
  // connections again.
  watch_ = display_ = nullptr;
  mapsSeen_ = 0;
  x_.reset();
  x_ = std::make_unique<XTestServer>(options);
  display_ = x_->Connect();
  watch_ = x_->Connect();
  if (!display_ || !watch_) throw std::runtime_error("cannot connect to the test's X server");
  // The selection must reach the server before the launcher starts, or its first windows could be
  // mapped uncounted; the XSync ensures that.
  XSelectInput(watch_, DefaultRootWindow(watch_), SubstructureNotifyMask);
  XSync(watch_, False);
  // The pointer starts away from the window, so no button shows its look under the pointer.
  PointerMove(display_, 1, 1);
  launch(extraEnv);
}

void LauncherE2E::Restart(const std::vector<std::string>& extraEnv) {
  // The X server, the connections and mapsSeen_ carry over, so a later MapsSeen includes the
  // windows of the earlier run.
  launcher_.reset();
  launch(extraEnv);
}

void LauncherE2E::launch(const std::vector<std::string>& extraEnv) {
  std::vector<std::string> env = x_->Environment();
  for (const std::string& entry : extraEnv) {
    // The key keeps its equals sign, so HOME=/x replaces HOME= but not HOMEDIR=. Entries must
    // contain one: without it the key is empty and matches every variable.
    const std::string key = entry.substr(0, entry.find('=') + 1);
    std::erase_if(env, [&](const std::string& e) { return e.rfind(key, 0) == 0; });
    env.push_back(entry);
  }
  launcher_ = std::make_unique<ChildProgram>(Program().string(), std::vector<std::string>{}, env, App().string());
}

// Failures are recorded without stopping the test, and the returned windows are then 0, so callers
// must check them before use. Each of the three waits gets the full timeout.
WindowPair LauncherE2E::WaitForPair(int timeoutMs) {
  WindowPair pair;
  const std::vector<Window> windows = WaitForWindows(display_, "Drakmoor", 2, timeoutMs);
  if (windows.size() != 2) {
    ADD_FAILURE() << windows.size() << " windows named Drakmoor; launcher output:\n" << Output();
    return pair;
  }
  for (Window w : windows) {
    // Only the owned window carries WM_TRANSIENT_FOR, which tells the two apart although they
    // share a name.
    if (!WindowCardinals(display_, w, "WM_TRANSIENT_FOR").empty())
      pair.working = w;
    else
      pair.background = w;
  }
  if (!pair.working || !pair.background) {
    ADD_FAILURE() << "no window is owned by the other";
    return {};
  }
  if (!WaitForMapped(display_, pair.background, timeoutMs) || !WaitForMapped(display_, pair.working, timeoutMs)) {
    ADD_FAILURE() << "the windows were not both mapped; launcher output:\n" << Output();
    return {};
  }
  // Read once here. After the window has moved, the pair must be fetched again, or presses and
  // grabs go to the old position.
  pair.place = WindowScreenRect(display_, pair.working);
  return pair;
}

Window LauncherE2E::WaitForBox(const std::string& caption, int timeoutMs) {
  const std::vector<Window> boxes = WaitForWindows(display_, caption, 1, timeoutMs);
  if (boxes.empty() || !WaitForMapped(display_, boxes[0], timeoutMs)) return 0;
  return boxes[0];
}

void LauncherE2E::Answer(Window box) {
  // A key sent before the dialog is ready can be lost, so it is tried up to three times, about 9.6
  // s in all. The box must be mapped, since X refuses focus to a window that is not viewable.
  for (int attempt = 0; attempt < 3; ++attempt) {
    XSetInputFocus(display_, box, RevertToPointerRoot, CurrentTime);
    XSync(display_, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    KeyTap(display_, "Return");
    if (WaitForUnmapped(display_, box, 3000)) return;
  }
  ADD_FAILURE() << "the dialog did not go on Return";
}

bool LauncherE2E::WindowNamed(const std::string& name) { return !WaitForWindows(display_, name, 1, 0).empty(); }

int LauncherE2E::MapsSeen() {
  // Takes in what has arrived without blocking and adds it to the running count, so repeated calls
  // count each event once. A window mapped twice counts twice.
  while (XPending(watch_)) {
    XEvent event;
    XNextEvent(watch_, &event);
    if (event.type == MapNotify && event.xmap.event == DefaultRootWindow(watch_)) ++mapsSeen_;
  }
  return mapsSeen_;
}

std::vector<std::uint32_t> LauncherE2E::ScreenPixels(const WindowPair& pair, const TRect& r) {
  return GrabScreen(display_, r.Offset(pair.place.Left, pair.place.Top));
}

// The centre of the close button is (758, 167); with the window at (100, 50) the press lands on
// (858, 217). Moving the pointer away at the end keeps a hover look out of later pixel checks.
void LauncherE2E::Press(const WindowPair& pair, TPoint at) {
  const int x = pair.place.Left + at.X, y = pair.place.Top + at.Y;
  PointerMove(display_, x, y);
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  PointerButton(display_, 1, true);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  PointerButton(display_, 1, false);
  // The move is over once whoever moved the window (the window manager or the launcher) has let go.
  WaitUntil([&] { return PointerFree(display_); }, 3000);
  PointerMove(display_, 1, 1);
}

void LauncherE2E::DragBy(const WindowPair& pair, TPoint from, int dx, int dy) {
  const int x = pair.place.Left + from.X, y = pair.place.Top + from.Y;
  PointerMove(display_, x, y);
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  PointerButton(display_, 1, true);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  constexpr int steps = 20;
  for (int i = 1; i <= steps; ++i) {
    // Multiplying before dividing makes the last step land exactly on the target: for dx = 50 the
    // first step is 2 and the twentieth is 50, whereas adding 50 / 20 twenty times would reach
    // only 40.
    PointerMove(display_, x + dx * i / steps, y + dy * i / steps);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  PointerButton(display_, 1, false);
  // The move is over once whoever moved the window (the window manager or the launcher) has let go.
  WaitUntil([&] { return PointerFree(display_); }, 3000);
  PointerMove(display_, 1, 1);
}

bool LauncherE2E::Shows(const WindowPair& pair, const TRect& r, const Picture& picture, const Picture& other,
                        int timeoutMs) {
  int compared = 0, wrong = 0;
  const bool shown = WaitUntil(
      [&] {
        wrong = Mismatches(ScreenPixels(pair, r), picture, other, &compared);
        // Asking for 50 telling pixels keeps two nearly equal pictures, or a size mismatch, from
        // passing with nothing compared.
        return compared >= 50 && wrong == 0;
      },
      timeoutMs);
  if (!shown) std::cerr << "  " << wrong << " of " << compared << " telling pixels differ\n";
  return shown;
}

// Keys 54 and 51 are the enabled looks, 53 and 50 the disabled ones; ButtonsDisabled swaps
// expected and other. The second button is looked at only once the first matches, so the wait can
// last twice timeoutMs.
bool LauncherE2E::ButtonsEnabled(const WindowPair& pair, int timeoutMs) {
  return Shows(pair, kStartBtn, PackPicture(54), PackPicture(53), timeoutMs) &&
         Shows(pair, kFullCheckBtn, PackPicture(51), PackPicture(50), timeoutMs);
}

bool LauncherE2E::ButtonsDisabled(const WindowPair& pair, int timeoutMs) {
  return Shows(pair, kStartBtn, PackPicture(53), PackPicture(54), timeoutMs) &&
         Shows(pair, kFullCheckBtn, PackPicture(50), PackPicture(51), timeoutMs);
}

bool LauncherE2E::BarFull(const WindowPair& pair, int timeoutMs) {
  return Shows(pair, kTotalBar, ComposedTotalBar(true), ComposedTotalBar(false), timeoutMs);
}

bool LauncherE2E::BarEmpty(const WindowPair& pair, int timeoutMs) {
  return Shows(pair, kTotalBar, ComposedTotalBar(false), ComposedTotalBar(true), timeoutMs);
}

// Checks only that the file exists, so one left by an earlier run satisfies it at once.
bool LauncherE2E::WaitForStoredTimestamp(int timeoutMs) {
  return WaitUntil([&] { return fs::exists(App() / "system" / "data.dat"); }, timeoutMs);
}

// The raw bytes of the double in the machine's own order: on a little-endian machine 1.0 gives six
// zero bytes, then F0 3F.
std::string LauncherE2E::StoredTimestamp(double timestamp) {
  return std::string(reinterpret_cast<const char*>(&timestamp), sizeof timestamp);
}

std::vector<std::string> LauncherE2E::HomeFilesBesidesDesktop() {
  std::vector<std::string> files = FilesBelow(x_->Home(), fs::path(x_->Home()) / "Desktop");
  std::erase_if(files, [](const std::string& f) { return f.rfind(".cache/openbox/", 0) == 0; });
  return files;
}

// A folder that is missing or cannot be read gives an empty list, and an error midway ends the
// walk with what was found so far. The result is sorted because directory order is unspecified.
std::vector<std::string> LauncherE2E::FilesBelow(const fs::path& folder, const fs::path& except) {
  std::vector<std::string> files;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(folder, error); !error && it != fs::recursive_directory_iterator();
       it.increment(error)) {
    // Paths are compared by their text, so the exception must be spelled starting with the same
    // folder as the walk. Recursion is switched off here to skip everything beneath it.
    if (!except.empty() && it->path() == except) {
      it.disable_recursion_pending();
      continue;
    }
    if (it->is_regular_file()) files.push_back(it->path().lexically_relative(folder).string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace launcher_e2e
