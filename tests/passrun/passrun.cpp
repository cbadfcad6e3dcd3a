// Runs one update pass on the headless backend, as the window starts it, and prints what the window
// would show, one event per line:
//   passrun [--full-check] [--no-verify-peer] [--no-verify-host] BASE GAMEPATH
// Without BASE and GAMEPATH they come from the environment (PASSRUN_BASE, PASSRUN_GAMEPATH), as for a
// copy that the self-update's script starts without arguments.
// The current directory is the game folder and the program's own folder the launcher folder.
// The self-update's end of the application ends the serving loop once the pass has returned. SIGTERM
// is a close request: the runner ends as the window's close does, at once with exit code 0.
// Lines: "box CAPTION TEXT", "status TAG TEXT", "buttons 0|1", "end HEX" (tab-separated; "\", tab and
// line feed inside texts written as \\, \t and \n). The exit code is the process's own: 0 after a
// pass that returned, or what the engine ended the process with.

#include <atomic>
#include <cinttypes>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Units/DownloaderThread.h"
#include "controls/ALProgressBar.h"
#include "controls/ImgBtn.h"
#include "passrun/EnglishTexts.h"
#include "platform/classes/MainThread.h"
#include "platform/forms/Label.h"
#include "platform/forms/Panel.h"
#include "platform/headless/Headless.h"
#include "platform/os/Files.h"
#include "platform/os/MessageBox.h"
#include "platform/os/Process.h"
#include "platform/rtl/Paths.h"

namespace {

// Set by the application's end and by SIGTERM; the serving loop looks at them.
std::atomic<bool> endRequested{false};
std::atomic<bool> closeRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");
void requestEnd() { endRequested = true; }
void onCloseRequest(int) { closeRequested = true; }

std::string escaped(const String& text) {
  std::string out;
  for (char ch : StringToUtf8(text)) {
    if (ch == '\\') out += "\\\\";
    else if (ch == '\t') out += "\\t";
    else if (ch == '\n') out += "\\n";
    else out += ch;
  }
  return out;
}

void printLine(const std::string& line) {
  std::fputs(line.c_str(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

class PrintingBoxes : public MessageBoxBackend {
public:
  int Show(const String& text, const String& caption, unsigned) override {
    printLine("box\t" + escaped(caption) + "\t" + escaped(text));
    return IDOK;
  }
};

// The label's caption setter repaints it when the caption changes: that is when the status line
// shows a new text.
class StatusLabel : public TLabel {
public:
  using TLabel::TLabel;
  // Off while the runner builds its controls.
  bool reporting = false;
  void Repaint() override {
    if (reporting) printLine("status\t" + std::to_string(Tag()) + "\t" + escaped(Caption()));
    TLabel::Repaint();
  }
};

// UpdateButtons sets the start button first; one line per call.
class StartButton : public TImgBtn {
public:
  using TImgBtn::TImgBtn;
  void SetEnabled(bool v) override {
    printLine(std::string("buttons\t") + (v ? "1" : "0"));
    TImgBtn::SetEnabled(v);
  }
};

double readStoredTimestamp(const String& gamePath) {
  const String path = ExtractFilePath(ApplicationExeName()) + ExtractFilePath(gamePath) + u"data.dat";
  double stored = 0.0;
  if (!FileExists(path)) return stored;
  const HANDLE in = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
  if (in == INVALID_HANDLE_VALUE) {
    std::fprintf(stderr, "passrun: cannot open data.dat\n");
    ExitProcess(1);
  }
  unsigned char bytes[8] = {};
  DWORD read = 0;
  ReadFile(in, bytes, sizeof bytes, &read, nullptr);
  CloseHandle(in);
  std::memcpy(&stored, bytes, sizeof stored);
  return stored;
}

}  // namespace

int main(int argc, char** argv) {
  bool fullCheck = false, noVerifyPeer = false, noVerifyHost = false;
  std::string positional[2];
  int count = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--full-check") fullCheck = true;
    else if (arg == "--no-verify-peer") noVerifyPeer = true;
    else if (arg == "--no-verify-host") noVerifyHost = true;
    else if (count < 2 && (arg.rfind("--", 0) != 0 || arg.size() == 2)) positional[count++] = arg;
    else count = 3;
  }
  if (count == 0 && std::getenv("PASSRUN_BASE") && std::getenv("PASSRUN_GAMEPATH")) {
    positional[0] = std::getenv("PASSRUN_BASE");
    positional[1] = std::getenv("PASSRUN_GAMEPATH");
    count = 2;
  }
  if (count != 2) {
    std::fprintf(stderr, "usage: passrun [--full-check] [--no-verify-peer] [--no-verify-host] BASE GAMEPATH\n");
    return 2;
  }

  InstallHeadlessBackend();
  PrintingBoxes boxes;
  SetMessageBoxBackend(&boxes);
  applicationTerminate = requestEnd;
  struct sigaction closeRequest = {};
  closeRequest.sa_handler = onCloseRequest;
  closeRequest.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &closeRequest, nullptr);

  TPanel window(nullptr);
  window.SetBounds(0, 0, 600, 400);
  TALProgressBar file_progress(nullptr);
  TALProgressBar total_progress(nullptr);
  StatusLabel lblStatus(nullptr);
  TLabel downloadStatus(nullptr);
  TLabel speedStatus(nullptr);
  StartButton StartBtn(nullptr);
  TImgBtn FullCheckBtn(nullptr);
  TControl* controls[] = {&file_progress, &total_progress, &lblStatus, &downloadStatus, &speedStatus,
                          &StartBtn, &FullCheckBtn};
  int top = 0;
  for (TControl* control : controls) {
    control->SetBounds(10, top, 400, 20);
    control->SetParent(&window);
    top += 30;
  }
  TStringList lang;
  FillEnglishTexts(lang);

  const String gamePath = S(positional[1]);
  double storedTimestamp = readStoredTimestamp(gamePath);
  ITaskbarList3* taskbar = nullptr;
  const DownloadSettings settings(S(positional[0]), gamePath, fullCheck, &lblStatus, &downloadStatus,
                                  &speedStatus, &file_progress, &total_progress, &StartBtn, &FullCheckBtn,
                                  &lang, noVerifyPeer, noVerifyHost);
  {
    lblStatus.reporting = true;
    TDownloaderThread thread(true, settings, &taskbar, &storedTimestamp);
    thread.Start();
    while (!thread.Finished() && !endRequested && !closeRequested) {
      CheckSynchronize(20);
      ProcessMessages();
    }
    if (closeRequested) mainFormClose();
    ProcessMessages();
  }

  uint64_t bits;
  std::memcpy(&bits, &storedTimestamp, sizeof bits);
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016" PRIx64, bits);
  printLine(std::string("end\t") + hex);
  return 0;
}
