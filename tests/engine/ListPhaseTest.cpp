// The list request's callbacks: the announced length, the amount and speed texts, refused data.

#include <gtest/gtest.h>

#include "support/Sanitizers.h"

#include <memory>
#include <string>

#include "EngineTestSupport.h"
#include "PassControls.h"
#include "Units/DownloaderThread.h"
#include "controls/ALProgressBar.h"
#include "controls/ImgBtn.h"
#include "passrun/EnglishTexts.h"
#include "platform/forms/Label.h"
#include "platform/os/Clock.h"

namespace {

// A thread object that is never started; the callbacks are driven from this (main) thread, where
// their main-thread steps run at once.
struct ListPhase : ::testing::Test, PassControls {
  ListPhase() {
    thread = MakeThread();
    thread->listStream = std::make_unique<TMemoryStream>();
  }
  size_t header(std::string line) { return onHeader(line.data(), 1, line.size(), thread.get()); }
  size_t body(std::string chunk) { return onListData(chunk.data(), 1, chunk.size(), thread.get()); }
  // The request as if it had started seconds ago.
  void startedAgo(double seconds) {
    QueryPerformanceCounter(&thread->mark);
    thread->mark -= static_cast<int64_t>(seconds * static_cast<double>(thread->freq));
  }

  std::unique_ptr<TDownloaderThread> thread;
};

TEST_F(ListPhase, AnnouncedLengthSetsBothBars) {
  struct Case {
    std::string line;
    int64_t max;  // the bars' maximum afterwards
  };
  const Case cases[] = {
      {"HTTP/1.1 200 OK\r\n", 100},
      // Header names are not case-sensitive; HTTP/2 sends them in lower case.
      {"content-length: 500\r\n", 500},
      {"CONTENT-LENGTH: 77\r\n", 77},
      {"content-length 9\r\n", 100},
      {"content-type: text/xml\r\n", 100},
      {"Content-Length: x\r\n", 100},
      {"Content-Length: 2500000\r\n", 2500000},
      {"Content-Length:\t 42\r\n", 42},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    totalBar.SetMax(100);
    fileBar.SetMax(100);
    EXPECT_EQ(header(c.line), c.line.size());
    EXPECT_EQ(totalBar.Max, c.max);
    EXPECT_EQ(fileBar.Max, c.max);
  }
}

TEST_F(ListPhase, AmountAndSpeedTexts) {
#ifdef LAUNCHER_UNDER_TSAN
  GTEST_SKIP() << "the speed text allows 30 ms of delay, which ThreadSanitizer's slowdown exceeds";
#endif
  header("Content-Length: 2500000\r\n");
  const std::string chunk(1500000, 'x');
  startedAgo(1.0);
  EXPECT_EQ(body(chunk), chunk.size());
  EXPECT_EQ(amount.Caption(), u"1.5 MB of 2.5 MB");
  // The average since the request started; a delay of up to 30 ms still prints the same.
  EXPECT_EQ(speed.Caption(), u"1.5 MB/s");
  EXPECT_EQ(totalBar.Position, 1500000);
  EXPECT_EQ(fileBar.Position, 1500000);
  EXPECT_EQ(thread->listStream->Size(), 1500000);
}

TEST_F(ListPhase, WithoutLengthTheEarlierMaximumIsPrinted) {
  startedAgo(1.0);
  body("<list/>");
  EXPECT_EQ(amount.Caption(), u"0.0 MB of 0.0 MB");
}

}  // namespace
