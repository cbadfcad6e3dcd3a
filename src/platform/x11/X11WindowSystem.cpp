/*
 * Runs the main thread's loop and routes X events to the peers. Run and ProcessPending share one
 * pass, which differs only in whether it sleeps first: events, then queued calls, then timers,
 * then a flush of each window. The flushes report when they want to run again, and the earliest of
 * those times bounds the next sleep. One map finds a peer by its own window or by its window
 * manager's frame, while a separate list keeps the order for flushing.
 */
#include "platform/x11/X11WindowSystem.h"

#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>

#include "platform/classes/MainThread.h"
#include "platform/classes/Timer.h"
#include "platform/rtl/Exceptions.h"
#include "platform/x11/X11Display.h"
#include "platform/x11/X11Peer.h"

TX11WindowSystem::TX11WindowSystem(std::string windowClass) : windowClass_(std::move(windowClass)) {}

TX11WindowSystem::~TX11WindowSystem() {
  // Runs while the connection is still open, and over a copy, so a peer may unregister itself
  // meanwhile.
  for (TX11Peer* peer : std::vector<TX11Peer*>(order_)) peer->Orphan();
  peers_.clear();
  order_.clear();
  display_.reset();
}

bool TX11WindowSystem::Open(std::string& error) {
  if (display_) return true;
  // Held locally until it opens, so a failure leaves display_ null and Open can be tried again.
  auto display = std::make_unique<TX11Display>();
  if (!display->Open(error)) return false;
  display_ = std::move(display);
  return true;
}

std::unique_ptr<TWindowPeer> TX11WindowSystem::CreatePeer(TForm* form) {
  if (!display_) {
    std::string error;
    if (!Open(error)) throw Exception(Utf8ToString(error));
  }
  return std::make_unique<TX11Peer>(*this, form);
}

void TX11WindowSystem::registerPeer(TX11Peer* peer) {
  peers_[peer->NativeHandle()] = peer;
  order_.push_back(peer);
}

void TX11WindowSystem::unregisterPeer(TX11Peer* peer) {
  peers_.erase(peer->NativeHandle());
  order_.erase(std::remove(order_.begin(), order_.end(), peer), order_.end());
}

void TX11WindowSystem::watchFrame(TX11Peer* peer, unsigned long oldFrame, unsigned long newFrame) {
  if (oldFrame) {
    auto it = peers_.find(oldFrame);
    // The entry goes only if it still belongs to this peer; another may have claimed the frame
    // since.
    if (it != peers_.end() && it->second == peer) peers_.erase(it);
  }
  if (newFrame) peers_[newFrame] = peer;
}

void TX11WindowSystem::Run(bool (*keepRunning)()) {
  if (!display_) {
    // Nothing to show: the queue and the timers only.
    while (keepRunning()) {
      WaitForMainThreadWork(-1);
      ProcessMessages();
    }
    return;
  }
  while (keepRunning()) pass(true);
}

void TX11WindowSystem::ProcessPending() {
  if (!display_) {
    ProcessMessages();
    return;
  }
  pass(false);
}

void TX11WindowSystem::Wake() { WakeMainThread(); }

void TX11WindowSystem::waitForWork() {
  Display* d = display_->Handle();
  XFlush(d);
  // Events Xlib has already read no longer make the socket readable, so poll could sleep although
  // they are waiting.
  if (XEventsQueued(d, QueuedAlready) > 0) return;
  const int64_t now = Timers::Now();
  int64_t due = Timers::NextDue();
  if (nextFlushNs_ >= 0 && (due < 0 || nextFlushNs_ < due)) due = nextFlushNs_;
  int timeoutMs = -1;
  if (due >= 0) {
    // With 1,200,000 ns left the timeout is 2 ms; the cap of one day keeps the value within an
    // int.
    const int64_t left = due - now;
    // Rounded up: waking a little early would only spin until the time is reached.
    timeoutMs = left <= 0 ? 0 : static_cast<int>(std::min<int64_t>((left + 999'999) / 1'000'000, 24 * 3600 * 1000));
  }
  pollfd fds[2] = {{ConnectionNumber(d), POLLIN, 0}, {MainThreadWakeFd(), POLLIN, 0}};
  // A signal restarts the wait with the full timeout; another error just lets the pass go on.
  while (poll(fds, 2, timeoutMs) < 0 && errno == EINTR) {
  }
}

void TX11WindowSystem::pass(bool wait) {
  if (wait) waitForWork();
  Display* d = display_->Handle();
  // What has arrived, bounded so a flood of events cannot starve the queue and the timers.
  for (int budget = 4096; budget > 0 && XPending(d) > 0; --budget) {
    XEvent event;
    XNextEvent(d, &event);
    dispatch(event);
  }
  // Queued calls and timers run before the flushes, so what they change can go out in this same
  // pass.
  CheckSynchronize(0);
  Timers::FireDue(Timers::Now());
  const int64_t now = Timers::Now();
  nextFlushNs_ = -1;
  // By copy: a flush never frees a window, but the list may not change under the loop.
  for (TX11Peer* peer : std::vector<TX11Peer*>(order_)) {
    const int64_t due = peer->Flush(now);
    if (due >= 0 && (nextFlushNs_ < 0 || due < nextFlushNs_)) nextFlushNs_ = due;
  }
  XFlush(d);
}

void TX11WindowSystem::dispatch(XEvent& event) {
  if (event.type == display_->ShmCompletionType()) {
    const auto& done = reinterpret_cast<const XShmCompletionEvent&>(event);
    auto it = peers_.find(done.drawable);
    if (it != peers_.end()) it->second->SharedImageDone(done.serial);
    return;
  }
  auto it = peers_.find(event.xany.window);
  // Events can still be queued for a window whose peer has unregistered; they are dropped.
  if (it == peers_.end()) return;
  it->second->HandleEvent(event);
}

void InstallX11WindowSystem(const std::string& windowClass) {
  // Never freed: forms may outlive static destruction order.
  static TX11WindowSystem* installed = new TX11WindowSystem(windowClass);
  SetWindowSystem(installed);
}
