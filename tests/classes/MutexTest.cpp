/*
 * Checks that a mutex counts its owner's acquisitions and ignores a release from any other thread.
 * In each test a second thread tries to acquire while the test thread holds the mutex, and its
 * flag shows when it got in.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "classes/Waiting.h"
#include "platform/classes/Mutex.h"

namespace {

TEST(MutexTest, OwnerMayAcquireAgainAndOthersWaitForTheLastRelease) {
  TMutex mutex;
  mutex.Acquire();
  mutex.Acquire();
  std::atomic<bool> otherHasIt{false};
  std::thread other([&] {
    mutex.Acquire();
    otherHasIt = true;
    mutex.Release();
  });
  mutex.Release();
  // Still held once; a wrong count would have let the other thread in by now.
  std::this_thread::yield();
  EXPECT_FALSE(otherHasIt);
  mutex.Release();
  other.join();
  EXPECT_TRUE(otherHasIt);
}

TEST(MutexTest, InitialOwnerHoldsItFromTheStart) {
  TMutex mutex(true);
  std::atomic<bool> otherHasIt{false};
  std::thread other([&] {
    mutex.Acquire();
    otherHasIt = true;
    mutex.Release();
  });
  EXPECT_FALSE(otherHasIt);
  mutex.Release();
  other.join();
  EXPECT_TRUE(otherHasIt);
}

TEST(MutexTest, ReleaseByAThreadThatDoesNotOwnItDoesNothing) {
  TMutex mutex;
  mutex.Acquire();
  // Joined before the second thread starts, so the foreign release is over by the time anyone
  // competes for the mutex.
  std::thread([&] { mutex.Release(); }).join();
  std::atomic<bool> otherHasIt{false};
  std::thread other([&] {
    mutex.Acquire();
    otherHasIt = true;
    mutex.Release();
  });
  std::this_thread::yield();
  EXPECT_FALSE(otherHasIt);
  mutex.Release();
  other.join();
  EXPECT_TRUE(otherHasIt);
}

}  // namespace
