/*
 * Installs the headless backend, keeps its recorder in gBoxes, then runs the tests.
 */
#include <gtest/gtest.h>

#include "support/TestMain.h"

RecordingMessageBoxes* gBoxes = nullptr;

int main(int argc, char** argv) {
  gBoxes = &InstallHeadlessBackend();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
