// The taskbar progress as the desktop sees it: Update signals on a private session bus, few of
// them for many calls, and never without the last value.

#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <string>
#include <thread>

#include "SessionBus.h"
#include "ShellTestSupport.h"
#include "os/ScratchDir.h"
#include "platform/os/TaskbarDBus.h"

namespace {

// Far above the 200 signals the burst tests accept, so sending one signal per call would fail
// them. The last call of a burst is BurstLength out of BurstLength, exactly 1.0.
constexpr std::uint64_t BurstLength = 10000;

// A bus of the test's own, named in DBUS_SESSION_BUS_ADDRESS, watched from the start.
class TaskbarBus : public ::testing::Test {
protected:
  // The environment is changed only once the bus has an address and is being watched, so an object
  // made in a test connects here and its first signal is seen. A failed ASSERT keeps the test body
  // from running.
  void SetUp() override {
    ASSERT_FALSE(bus_.Address().empty()) << "dbus-daemon did not start";
    ASSERT_TRUE(bus_.Watch());
    address_.emplace("DBUS_SESSION_BUS_ADDRESS", bus_.Address());
  }

  // A connected taskbar object for the launcher's desktop id.
  std::unique_ptr<TDBusTaskbar> Connected() {
    auto taskbar = std::make_unique<TDBusTaskbar>(u"Drakmoor.desktop");
    EXPECT_EQ(taskbar->HrInit(), S_OK);
    return taskbar;
  }

  // Builds a condition that looks at the newest signal only, and is false while there is none.
  // Comparing doubles with == works because the values waited for, such as 0.25, 0.5 and 1.0, are
  // exact in binary.
  static auto Arrived(double progress, bool visible) {
    return [progress, visible](const std::vector<LauncherEntrySignal>& signals) {
      return !signals.empty() && signals.back().progress == progress && signals.back().visible == visible;
    };
  }

  // The order of these members matters: bus_ is built from scratch_'s path, and destruction runs
  // backwards, so address_ goes first, then the bus, then its folder.
  ScratchDir scratch_;
  SessionBus bus_{scratch_.path()};
  std::optional<EnvironmentOverride> address_;
};

TEST_F(TaskbarBus, ValueAndStateBecomeUpdateSignals) {
  auto taskbar = Connected();
  taskbar->SetProgressValue(nullptr, 5, 10);
  const auto& shown = bus_.CollectUntil(Arrived(0.5, true));
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].path, taskbar->ObjectPath());
  EXPECT_TRUE(std::regex_match(shown[0].path, std::regex("/com/canonical/unity/launcherentry/[0-9]+")));
  EXPECT_EQ(shown[0].signature, "sa{sv}");
  EXPECT_EQ(shown[0].application, "application://Drakmoor.desktop");
  EXPECT_EQ(shown[0].properties, 2);

  taskbar->SetProgressState(nullptr, TBPF_NOPROGRESS);
  // Signals add up over the whole test, so the hiding one is the second. It still carries 0.5:
  // hiding does not reset the value.
  const auto& hidden = bus_.CollectUntil(Arrived(0.5, false));
  ASSERT_EQ(hidden.size(), 2u);
  EXPECT_EQ(hidden[1].visible, false);

  // Every state but "none" shows the bar again, at the value it had.
  for (const TBPFLAG state : {TBPF_NORMAL, TBPF_INDETERMINATE, TBPF_ERROR, TBPF_PAUSED}) {
    SCOPED_TRACE(state);
    taskbar->SetProgressState(nullptr, TBPF_NOPROGRESS);
    // Without this wait, the visible 0.5 left by the previous state would already satisfy the next
    // condition, and a state that sent nothing would pass.
    bus_.CollectUntil(Arrived(0.5, false));
    taskbar->SetProgressState(nullptr, state);
    EXPECT_TRUE(Arrived(0.5, true)(bus_.CollectUntil(Arrived(0.5, true))));
  }
}

TEST_F(TaskbarBus, ValueIsTheShareOfTheTotal) {
  auto taskbar = Connected();
  struct Case {
    std::uint64_t completed, total;
    double progress;
  };
  // A total of 0 gives 0.0 instead of a division, and 30 of 20 is capped at 1.0. 2^62 of 2^63 must
  // give 0.5, which would go wrong if the count were first multiplied by 100 in 64 bits.
  const Case cases[] = {{1, 4, 0.25}, {0, 0, 0.0}, {7, 0, 0.0}, {30, 20, 1.0},
                        {1ull << 62, 1ull << 63, 0.5}, {10, 10, 1.0}, {0, 10, 0.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.completed) + "/" + std::to_string(c.total));
    taskbar->SetProgressState(nullptr, TBPF_NOPROGRESS);
    // Hiding between cases keeps {7, 0} from passing on the signal of {0, 0}, which looks the
    // same. Progress is ignored here because the hidden signal carries the previous case's value.
    // It also shows that setting a value alone makes the bar visible again.
    bus_.CollectUntil([](const auto& signals) { return !signals.empty() && signals.back().visible == false; });
    taskbar->SetProgressValue(nullptr, c.completed, c.total);
    EXPECT_TRUE(Arrived(c.progress, true)(bus_.CollectUntil(Arrived(c.progress, true))));
  }
}

TEST_F(TaskbarBus, BurstSendsFewSignalsAndTheLastValue) {
  auto taskbar = Connected();
  for (std::uint64_t i = 1; i <= BurstLength; ++i) taskbar->SetProgressValue(nullptr, i, BurstLength);
  const auto& signals = bus_.CollectUntil(Arrived(1.0, true));
  ASSERT_FALSE(signals.empty());
  EXPECT_EQ(signals.back().progress, 1.0);
  EXPECT_LT(signals.size(), 200u);
  // Values may be skipped but must not go backwards.
  for (size_t i = 1; i < signals.size(); ++i) EXPECT_LE(signals[i - 1].progress, signals[i].progress);
  // Nothing else follows the last value.
  const size_t count = signals.size();
  EXPECT_EQ(bus_.CollectFor(std::chrono::milliseconds(200)).size(), count);
}

TEST_F(TaskbarBus, SteadyCallsAreSentAtMostOncePerInterval) {
  auto taskbar = Connected();
  const auto start = std::chrono::steady_clock::now();
  constexpr std::uint64_t calls = 400;
  for (std::uint64_t i = 1; i <= calls; ++i) {
    taskbar->SetProgressValue(nullptr, i, calls);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  const auto elapsed = std::chrono::steady_clock::now() - start;
  const auto& signals = bus_.CollectUntil(Arrived(1.0, true));
  ASSERT_TRUE(Arrived(1.0, true)(signals));
  // At most 20 a second: one per 50 ms that has begun, and the last value after the calls.
  const size_t allowed = static_cast<size_t>(elapsed / std::chrono::milliseconds(50)) + 2;
  // Whole intervals are counted by integer division: 430 ms give 8, so 10 signals are allowed.
  EXPECT_LE(signals.size(), allowed);
  // Holding everything back until the calls end would give a single signal.
  EXPECT_GE(signals.size(), 2u);
}

TEST_F(TaskbarBus, HidingRightAfterABurstKeepsTheFinalValue) {
  auto taskbar = Connected();
  for (std::uint64_t i = 1; i <= BurstLength; ++i) taskbar->SetProgressValue(nullptr, i, BurstLength);
  taskbar->SetProgressState(nullptr, TBPF_NOPROGRESS);
  const auto& signals = bus_.CollectUntil(Arrived(1.0, false));
  ASSERT_GE(signals.size(), 2u);
  // The full bar must be sent before the hidden one, not merged into it. The size check above
  // keeps size() - 2 from wrapping around.
  EXPECT_EQ(signals[signals.size() - 2].progress, 1.0);
  EXPECT_EQ(signals[signals.size() - 2].visible, true);
  EXPECT_EQ(signals.back().visible, false);
  EXPECT_LT(signals.size(), 200u);
}

TEST_F(TaskbarBus, DestroyingSendsWhatIsStillQueued) {
  auto taskbar = Connected();
  taskbar->SetProgressValue(nullptr, 1, 10);
  for (std::uint64_t i = 1; i <= BurstLength; ++i) taskbar->SetProgressValue(nullptr, i, BurstLength);
  taskbar->SetProgressState(nullptr, TBPF_NOPROGRESS);
  // No wait comes before this, so the destructor itself has to deliver the final value and then
  // the hiding; afterwards no object is left to send them.
  taskbar.reset();
  const auto& signals = bus_.CollectUntil(Arrived(1.0, false));
  ASSERT_GE(signals.size(), 2u);
  EXPECT_EQ(signals[signals.size() - 2].progress, 1.0);
  EXPECT_EQ(signals.back().visible, false);
}

TEST_F(TaskbarBus, ShowingAndHidingInTurnsEndsInTheLastState) {
  auto taskbar = Connected();
  for (int i = 0; i < 1000; ++i) {
    taskbar->SetProgressValue(nullptr, static_cast<std::uint64_t>(i), 1000);
    taskbar->SetProgressState(nullptr, TBPF_NOPROGRESS);
  }
  // The loop reaches only 999 of 1000, so 1.0 can come from this call alone.
  taskbar->SetProgressValue(nullptr, 1000, 1000);
  const auto& signals = bus_.CollectUntil(Arrived(1.0, true));
  ASSERT_FALSE(signals.empty());
  EXPECT_TRUE(Arrived(1.0, true)(signals));
  EXPECT_LT(signals.size(), 200u);
}

TEST_F(TaskbarBus, RepeatedValuesAreSentOnce) {
  auto taskbar = Connected();
  taskbar->SetProgressValue(nullptr, 3, 4);
  // The first signal must be out before the repeats, or they could simply be merged with it.
  bus_.CollectUntil(Arrived(0.75, true));
  for (int i = 0; i < 50; ++i) taskbar->SetProgressValue(nullptr, 3, 4);
  EXPECT_EQ(bus_.CollectFor(std::chrono::milliseconds(300)).size(), 1u);
}

TEST_F(TaskbarBus, ObjectPathIsTheSameForTheSameApplication) {
  TDBusTaskbar first(u"Drakmoor.desktop"), second(u"Drakmoor.desktop"), other(u"Other.desktop");
  EXPECT_EQ(first.ObjectPath(), second.ObjectPath());
  EXPECT_NE(first.ObjectPath(), other.ObjectPath());
  EXPECT_EQ(other.ApplicationUri(), "application://Other.desktop");
}

TEST_F(TaskbarBus, EmptyDesktopIdIsRefused) {
  TDBusTaskbar taskbar(u"");
  EXPECT_EQ(taskbar.HrInit(), E_FAIL);
  // The explicit length 9 keeps the NUL and the four letters after it in the string.
  EXPECT_EQ(CreateTaskbarList(String(u"Drak\0moor", 9)), nullptr);
}

TEST_F(TaskbarBus, BusGoingAwayDoesNotEndTheProcess) {
  auto taskbar = Connected();
  taskbar->SetProgressValue(nullptr, 1, 2);
  bus_.CollectUntil(Arrived(0.5, true));
  bus_.Stop();
  for (std::uint64_t i = 1; i <= 100; ++i) taskbar->SetProgressValue(nullptr, i, 100);
  taskbar->SetProgressState(nullptr, TBPF_NOPROGRESS);
  // Destruction has to cope with the lost connection too; the test passes by getting past this
  // line.
  taskbar.reset();
  SUCCEED() << "still running";
}

TEST(TaskbarWithoutBus, InitFailsAndCallsDoNothing) {
  ScratchDir scratch;
  for (const std::string& address : {"unix:path=" + scratch.path() + "/nothing", std::string("unix:path=/"),
                                    std::string("tcp:host=127.0.0.1,port=1"), std::string("not an address")}) {
    SCOPED_TRACE(address);
    EnvironmentOverride bus("DBUS_SESSION_BUS_ADDRESS", address);
    TDBusTaskbar taskbar(u"Drakmoor.desktop");
    EXPECT_EQ(taskbar.HrInit(), E_FAIL);
    // Calls on an object whose HrInit failed must simply return.
    taskbar.SetProgressValue(nullptr, 1, 2);
    taskbar.SetProgressState(nullptr, TBPF_NOPROGRESS);
    EXPECT_EQ(CreateTaskbarList(u"Drakmoor.desktop"), nullptr);
  }
}

TEST_F(TaskbarBus, FactoryGivesAConnectedObject) {
  std::unique_ptr<ITaskbarList3> taskbar(CreateTaskbarList(u"Drakmoor.desktop"));
  ASSERT_NE(taskbar, nullptr);
  // The factory returns null when it cannot connect, so this is a repeated HrInit, which must
  // still succeed.
  EXPECT_EQ(taskbar->HrInit(), S_OK);
  taskbar->SetProgressValue(nullptr, 2, 8);
  EXPECT_TRUE(Arrived(0.25, true)(bus_.CollectUntil(Arrived(0.25, true))));
}

}  // namespace
