#include "platform/classes/Timer.h"

#include <algorithm>
#include <chrono>
#include <vector>

namespace {

// One live timer as the loop sees it. `serial` tells a timer apart from a later one that happens to
// get the same address; `generation` changes whenever its schedule does.
struct Schedule {
  TTimer* timer;
  uint64_t serial;
  uint64_t generation;
  int64_t due;  // -1 while it cannot fire
};

// Timers live on the main thread only, so the registry needs no lock.
std::vector<Schedule>& registry() {
  static std::vector<Schedule> timers;
  return timers;
}

uint64_t nextSerial = 1;

Schedule* find(const TTimer* t) {
  for (Schedule& s : registry())
    if (s.timer == t) return &s;
  return nullptr;
}

Schedule* findSerial(uint64_t serial) {
  for (Schedule& s : registry())
    if (s.serial == serial) return &s;
  return nullptr;
}

void setDue(Schedule& s, bool enabled, unsigned interval, int64_t from) {
  s.due = enabled && interval > 0 ? from + static_cast<int64_t>(interval) * 1000000 : -1;
  ++s.generation;
}

}  // namespace

TTimer::TTimer(TComponent* AOwner) : TComponent(AOwner) {
  registry().push_back(Schedule{this, nextSerial++, 0, -1});
  reschedule();
}

TTimer::~TTimer() {
  auto& timers = registry();
  timers.erase(std::remove_if(timers.begin(), timers.end(), [this](const Schedule& s) { return s.timer == this; }),
               timers.end());
}

void TTimer::SetEnabled(bool enabled) {
  if (enabled == enabled_) return;
  enabled_ = enabled;
  reschedule();
}

void TTimer::SetInterval(unsigned ms) {
  if (ms == interval_) return;
  interval_ = ms;
  reschedule();
}

void TTimer::Timer() {
  if (OnTimer) OnTimer(this);
}

void TTimer::reschedule() {
  if (Schedule* s = find(this)) setDue(*s, enabled_, interval_, Timers::Now());
}

namespace Timers {

int64_t Now() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

int FireDue(int64_t nowNs) {
  // Decide who is due before anyone fires: a handler may create, free, disable or restart timers, and
  // each of those must take effect at once for the rest of this round.
  std::vector<Schedule> due;
  for (const Schedule& s : registry())
    if (s.due >= 0 && s.due <= nowNs) due.push_back(s);
  std::stable_sort(due.begin(), due.end(), [](const Schedule& a, const Schedule& b) { return a.due < b.due; });

  int fired = 0;
  for (const Schedule& planned : due) {
    Schedule* live = findSerial(planned.serial);
    if (!live || live->generation != planned.generation) continue;  // freed, disabled or restarted meanwhile
    TTimer* timer = live->timer;
    // The next period counts from this firing, so a late loop does not make a timer fire in bursts.
    setDue(*live, timer->Enabled(), timer->Interval(), nowNs);
    ++fired;
    timer->Timer();
  }
  return fired;
}

int64_t NextDue() {
  int64_t next = -1;
  for (const Schedule& s : registry())
    if (s.due >= 0 && (next < 0 || s.due < next)) next = s.due;
  return next;
}

}  // namespace Timers
