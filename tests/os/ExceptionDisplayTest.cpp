// Uncaught exceptions end in the application's error box, from whichever thread.

#include <gtest/gtest.h>

#include <thread>

#include "platform/os/ExceptionDisplay.h"
#include "platform/os/MessageBox.h"
#include "support/TestMain.h"

namespace {

class ExceptionBox : public ::testing::Test {
protected:
  void SetUp() override { gBoxes->Clear(); }
};

// Runs before any test here sets a title.
TEST_F(ExceptionBox, TitleDefaultsToTheProgramName) { EXPECT_EQ(ApplicationTitle(), u"os_tests"); }

TEST_F(ExceptionBox, ShowsTheMessageWithTheTitleAndTheErrorIcon) {
  SetApplicationTitle(u"Drakmoor");
  std::thread worker([] { ShowException(EConvertError(u"'zz' is not a valid integer value")); });
  worker.join();
  const auto boxes = gBoxes->Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, u"'zz' is not a valid integer value");
  EXPECT_EQ(boxes[0].caption, u"Drakmoor");
  EXPECT_EQ(boxes[0].type, MB_ICONERROR);
}

}  // namespace
