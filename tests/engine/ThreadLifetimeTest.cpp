// Freeing an update thread while its pass still runs.

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

#include "EngineTestSupport.h"
#include "Units/DownloaderThread.h"
#include "controls/ALProgressBar.h"
#include "controls/ImgBtn.h"
#include "passrun/EnglishTexts.h"
#include "platform/classes/MainThread.h"
#include "platform/forms/Label.h"
#include "platform/os/MessageBox.h"
#include "platform/rtl/Exceptions.h"

namespace {

// Holds the pass inside its first box until released.
class HeldBoxes : public MessageBoxBackend {
public:
  int Show(const String&, const String&, unsigned) override {
    std::unique_lock<std::mutex> g(lock_);
    shown_ = true;
    changed_.notify_all();
    changed_.wait(g, [this] { return released_; });
    return IDOK;
  }
  bool Shown() {
    std::lock_guard<std::mutex> g(lock_);
    return shown_;
  }
  void Release() {
    std::lock_guard<std::mutex> g(lock_);
    released_ = true;
    changed_.notify_all();
  }

private:
  std::mutex lock_;
  std::condition_variable changed_;
  bool shown_ = false;
  bool released_ = false;
};

// The main thread runs other threads' queued calls while the destructor waits; one that fails
// must not bring the launcher down from inside the destructor.
void destroyWhileAQueuedCallFails() {
  HeldBoxes boxes;
  SetMessageBoxBackend(&boxes);
  TLabel status{nullptr}, amount{nullptr}, speed{nullptr};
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
  // The pass's first main-thread steps run here until it stops in the unreachable list's box.
  while (!boxes.Shown()) CheckSynchronize(10);
  std::thread other([&] {
    TThread::Queue(nullptr, [] { throw Exception(u"a queued call failed"); });
    boxes.Release();
  });
  thread.reset();
  other.join();
  SetMessageBoxBackend(nullptr);
  std::exit(start.Enabled() ? 0 : 2);
}

TEST(ThreadLifetime, DestructorOutlivesAFailingQueuedCall) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(destroyWhileAQueuedCallFails(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
