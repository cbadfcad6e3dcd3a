/*
 * Drives the process-wide timer list by passing chosen times to Timers::FireDue, so no test has to
 * sleep. Timers made by the fixture append their names to a shared log, which shows who fired and
 * in what order. Expecting -1 from NextDue requires that no other enabled timer is left in the
 * process, so each test frees its own.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/classes/Timer.h"

namespace {

// Converts an interval to clock units: an interval of 70 falls due 70 * kMs after its period
// starts.
constexpr int64_t kMs = 1000000;

// Timers that write their name into a shared log when they fire.
class TimerTest : public ::testing::Test {
protected:
  std::unique_ptr<TTimer> make(const std::string& name, unsigned interval) {
    auto t = std::make_unique<TTimer>(nullptr);
    t->SetInterval(interval);
    t->OnTimer = [this, name](TObject*) { log += name; };
    return t;
  }

  // Fires everything far in the future once, so every enabled timer's next period counts from `base`.
  int64_t alignAll() {
    // An hour ahead lies beyond every interval used here, so one round fires all enabled timers.
    // Their names are then dropped from the log.
    base = Timers::Now() + 3600 * 1000 * kMs;
    Timers::FireDue(base);
    log.clear();
    return base;
  }

  std::string log;
  int64_t base = 0;
};

TEST_F(TimerTest, StartsEnabledWithOneSecond) {
  int64_t before = Timers::Now();
  TTimer t(nullptr);
  EXPECT_TRUE(t.Enabled());
  EXPECT_EQ(t.Interval(), 1000u);
  EXPECT_GE(Timers::NextDue(), before + 1000 * kMs);
  EXPECT_LE(Timers::NextDue(), Timers::Now() + 1000 * kMs);
}

// A new period counts from the time given to the round, not from the missed due time: B, due at
// +30, fires in the round at +60 and is next due at +90, not +60.
TEST_F(TimerTest, FiresInOrderOfDueTime) {
  auto a = make("A", 70), b = make("B", 30), c = make("C", 50);
  int64_t t = alignAll();
  EXPECT_EQ(Timers::FireDue(t + 29 * kMs), 0);
  EXPECT_EQ(Timers::FireDue(t + 60 * kMs), 2);   // B at +30, C at +50
  EXPECT_EQ(Timers::FireDue(t + 100 * kMs), 2);  // A at +70, B again at +90
  EXPECT_EQ(log, "BCAB");
  EXPECT_EQ(Timers::NextDue(), t + 110 * kMs);   // C's second period
}

TEST_F(TimerTest, FiresOncePerRoundHoweverLate) {
  auto a = make("A", 10);
  int64_t t = alignAll();
  // The periods missed since +10 are not made up: one call, then 1000 + 10 = 1010.
  EXPECT_EQ(Timers::FireDue(t + 1000 * kMs), 1);
  EXPECT_EQ(log, "A");
  EXPECT_EQ(Timers::NextDue(), t + 1010 * kMs);
}

TEST_F(TimerTest, DisabledOrZeroIntervalNeverFires) {
  auto off = make("D", 10), zero = make("Z", 10);
  off->SetEnabled(false);
  zero->SetInterval(0);
  EXPECT_EQ(Timers::NextDue(), -1);
  EXPECT_EQ(Timers::FireDue(Timers::Now() + 3600 * 1000 * kMs), 0);
  EXPECT_EQ(log, "");
}

TEST_F(TimerTest, ReenablingAndNewIntervalRestartThePeriod) {
  auto a = make("A", 100);
  int64_t before = Timers::Now();
  a->SetEnabled(false);
  a->SetEnabled(true);
  EXPECT_GE(Timers::NextDue(), before + 100 * kMs);
  // One clock unit before the earliest possible due time, so nothing may fire yet.
  EXPECT_EQ(Timers::FireDue(before + 100 * kMs - 1), 0);

  before = Timers::Now();
  a->SetInterval(500);
  EXPECT_EQ(a->Interval(), 500u);
  int64_t due = Timers::NextDue();
  EXPECT_GE(due, before + 500 * kMs);
  EXPECT_LE(due, Timers::Now() + 500 * kMs);
  EXPECT_EQ(Timers::FireDue(due), 1);
  EXPECT_EQ(log, "A");
}

// A handler may stop or free a timer that was due in the same round; that timer must stay silent.
TEST_F(TimerTest, TimerStoppedByAnotherHandlerDoesNotFire) {
  struct Case {
    const char* name;
    void (*stop)(std::unique_ptr<TTimer>&);
  };
  const Case cases[] = {
      {"freed", [](std::unique_ptr<TTimer>& t) { t.reset(); }},
      {"disabled", [](std::unique_ptr<TTimer>& t) { t->SetEnabled(false); }},
      {"restarted", [](std::unique_ptr<TTimer>& t) { t->SetInterval(t->Interval() + 1); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log.clear();
    auto first = make("F", 10), victim = make("V", 20);
    int64_t t = alignAll();
    // The victim is due in this round too, at +20. After a restart its period counts from the real
    // clock, about an hour behind the round's time, so it looks due again and must still stay
    // silent.
    first->OnTimer = [&](TObject*) {
      log += "F";
      c.stop(victim);
    };
    Timers::FireDue(t + 1000 * kMs);
    EXPECT_EQ(log, "F");
  }
}

TEST_F(TimerTest, HandlerMayFreeItsOwnTimer) {
  auto self = make("S", 10), after = make("A", 20);
  int64_t t = alignAll();
  self->OnTimer = [&](TObject*) {
    log += "S";
    // Freeing comes last, so the handler uses none of its captures once its timer is gone.
    self.reset();
  };
  EXPECT_EQ(Timers::FireDue(t + 1000 * kMs), 2);
  EXPECT_EQ(log, "SA");
  EXPECT_EQ(Timers::NextDue(), t + 1020 * kMs);
}

TEST_F(TimerTest, OwnedTimerIsFreedWithItsOwner) {
  auto owner = std::make_unique<TComponent>(nullptr);
  // The owner frees this timer, so the test keeps only a plain pointer and must not delete it.
  auto* t = new TTimer(owner.get());
  t->OnTimer = [this](TObject*) { log += "X"; };
  EXPECT_NE(Timers::NextDue(), -1);
  owner.reset();
  EXPECT_EQ(Timers::NextDue(), -1);
  EXPECT_EQ(Timers::FireDue(Timers::Now() + 3600 * 1000 * kMs), 0);
}

TEST_F(TimerTest, HandlerReceivesItsTimer) {
  TTimer t(nullptr);
  TObject* sender = nullptr;
  t.OnTimer = [&](TObject* s) { sender = s; };
  // A timer is due at exactly its due time, not just after it.
  EXPECT_EQ(Timers::FireDue(Timers::NextDue()), 1);
  EXPECT_EQ(sender, &t);
}

}  // namespace
