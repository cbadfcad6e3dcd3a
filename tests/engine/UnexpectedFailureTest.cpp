// Failures that are not the class library's: a checker the system cannot start, and any other
// standard exception inside a pass.

#include <dirent.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/Sanitizers.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

#include "EngineTestSupport.h"
#include "PassControls.h"
#include "Units/DownloaderThread.h"
#include "controls/ALProgressBar.h"
#include "controls/ImgBtn.h"
#include "passrun/EnglishTexts.h"
#include "platform/classes/MainThread.h"
#include "platform/forms/Label.h"
#include "platform/os/ExceptionDisplay.h"
#include "platform/os/Process.h"
#include "../os/ScratchDir.h"

namespace {

// Threads of this process now.
int taskCount() {
  int count = 0;
  if (DIR* tasks = opendir("/proc/self/task")) {
    while (const dirent* entry = readdir(tasks))
      if (entry->d_name[0] != '.') ++count;
    closedir(tasks);
  }
  return count;
}

// The checkers that did start must have ended, each through the entry it took, before the failure
// leaves the check phase: they work on its locals. Runs in a child of its own, which ends with
//   0  the failure left after every started checker ended
//   1  a checker was still running when it left
//   2  no checker could be started at all, so nothing was shown
//   3  every checker started: the failure was not provoked
[[noreturn]] void failingCheckerStart() {
  ScratchDir dir;
  dir.write("present.txt", "up to date");
  PassControls controls;
  std::unique_ptr<TDownloaderThread> thread = controls.MakeThread();
  std::vector<File> entries{File(false, false, u"present.txt", Md5Hex("up to date"), 10, 0.0)};

  // Each new thread reserves 64 MiB of address space, and the process may grow by 96 MiB: the first
  // checker starts, the second cannot.
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, 64u << 20);
  pthread_setattr_default_np(&attributes);
  long pages = 0;
  std::ifstream("/proc/self/statm") >> pages;
  const rlim_t limit = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (96u << 20);
  const rlimit space{limit, limit};
  setrlimit(RLIMIT_AS, &space);
  const int before = taskCount();

  int result = 3;
  try {
    // A full check: the checker waits for the main thread before it digests its entry.
    thread->checkPhase(entries, 0, 0.0);
  } catch (const std::system_error&) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (taskCount() > before && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    result = taskCount() > before ? 1 : entries[0].size == 0 ? 0 : 2;
  }
  // Ends at once: a checker left running would meet destroyed objects on the way out.
  std::error_code ignored;
  fs::remove_all(dir.path(), ignored);
  _exit(result);
}

TEST(UnexpectedFailure, CheckersThatStartedEndBeforeAFailedStartLeaves) {
#ifdef LAUNCHER_UNDER_TSAN
  GTEST_SKIP() << "it counts the process's threads, and ThreadSanitizer starts a thread of its own";
#endif
  if (CPUCount() < 2) GTEST_SKIP() << "one checker only: none can fail after another started";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(failingCheckerStart(), ::testing::ExitedWithCode(0), "");
}

// A label whose painting fails with a standard exception, on the main thread during a pass.
class FailingLabel : public TLabel {
public:
  using TLabel::TLabel;
  void Repaint() override {
    if (!Caption().empty()) throw std::runtime_error("the label could not be painted");
    TLabel::Repaint();
  }
};

// The pass's handler shows it as it shows the class library's own, and the pass ends there.
TEST(UnexpectedFailure, StandardExceptionInAPassIsShown) {
  gBoxes->Clear();
  FailingLabel status{nullptr};
  TLabel amount{nullptr}, speed{nullptr};
  TALProgressBar fileBar{nullptr}, totalBar{nullptr};
  TImgBtn start{nullptr}, fullCheck{nullptr};
  TStringList lang;
  FillEnglishTexts(lang);
  ITaskbarList3* taskbar = nullptr;
  double stored = 0.0;
  auto thread = std::make_unique<TDownloaderThread>(
      true,
      DownloadSettings(u"http://127.0.0.1:1/", u"game.bin", false, &status, &amount, &speed, &fileBar,
                       &totalBar, &start, &fullCheck, &lang, false, false),
      &taskbar, &stored);
  thread->Start();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!thread->Finished() && std::chrono::steady_clock::now() < deadline) CheckSynchronize(10);
  ASSERT_TRUE(thread->Finished());
  EXPECT_FALSE(thread->FatalException());
  const auto boxes = gBoxes->Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, u"the label could not be painted");
  EXPECT_EQ(boxes[0].caption, ApplicationTitle());
  EXPECT_FALSE(start.Enabled());  // no end of the pass
  gBoxes->Clear();
}

}  // namespace
