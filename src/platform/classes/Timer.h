#pragma once
// A timer fires on the main thread, from the message loop (or from a test that serves it in the loop's
// place), every Interval milliseconds while it is enabled.

#include <cstdint>

#include "platform/classes/Component.h"

class TTimer : public TComponent {
public:
  explicit TTimer(TComponent* AOwner);
  ~TTimer() override;

  bool Enabled() const { return enabled_; }
  void SetEnabled(bool enabled);
  unsigned Interval() const { return interval_; }
  // Restarts the period from now; 0 stops the timer from firing, as on the platform.
  void SetInterval(unsigned ms);

  TNotifyEvent OnTimer;

  // Runs OnTimer once; what the loop does when the timer is due.
  void Timer();

private:
  void reschedule();

  bool enabled_ = true;
  unsigned interval_ = 1000;
};

// The loop's side of the timers, all on the main thread.
namespace Timers {
// The clock the timers run on: monotonic, in nanoseconds.
int64_t Now();
// Fires every enabled timer whose due time (monotonic clock, ns) is at or before now, once each, and
// moves it to its next due time. Returns how many fired.
int FireDue(int64_t nowNs);
// The earliest due time of any enabled timer, or -1 when none is enabled.
int64_t NextDue();
}  // namespace Timers
