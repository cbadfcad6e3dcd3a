#pragma once
// The window system on an X server: one X window per form, and a loop that sleeps in poll() on the
// X connection and the main thread's wake-up descriptor until an event, a queued call, a timer or
// a window's next frame is due. The connection is the main thread's only.

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/forms/WindowPeer.h"

class TX11Display;
class TX11Peer;
union _XEvent;

// What the windows cost in requests, for tests and benchmarks.
struct TX11Counters {
  int64_t ImageRequests = 0;  // image uploads (shared-memory or plain)
  int64_t SharedImages = 0;   // of those, through shared memory
  int64_t Flushes = 0;        // window flushes that sent pixels
  int64_t ShapeRebuilds = 0;  // shape changes sent to the server
};

class TX11WindowSystem : public TWindowSystem {
public:
  // windowClass: the class part of every window's WM_CLASS; empty takes the program's file name.
  explicit TX11WindowSystem(std::string windowClass = {});
  // Destroys the windows of forms still alive (their peers stay, inert) and disconnects.
  ~TX11WindowSystem() override;
  TX11WindowSystem(const TX11WindowSystem&) = delete;
  TX11WindowSystem& operator=(const TX11WindowSystem&) = delete;

  bool Open(std::string& error) override;
  // Opens the display first when Open was not called; throws when there is none.
  std::unique_ptr<TWindowPeer> CreatePeer(TForm* form) override;
  void Run(bool (*keepRunning)()) override;
  void ProcessPending() override;
  void Wake() override;

  // Null before Open.
  TX11Display* Connection() const { return display_.get(); }
  TX11Counters& Counters() { return counters_; }
  // Shared memory for pixels where the server offers it (the default); false sends plain images.
  // Applies to windows made afterwards.
  void SetSharedMemoryAllowed(bool allowed) { shmAllowed_ = allowed; }
  bool SharedMemoryAllowed() const { return shmAllowed_; }
  const std::string& WindowClass() const { return windowClass_; }

  // No window sends pixels more often than this.
  static constexpr int64_t FrameNs = 16'000'000;

private:
  friend class TX11Peer;
  void registerPeer(TX11Peer* peer);
  void unregisterPeer(TX11Peer* peer);
  // The frame's events go to the peer of the window it holds.
  void watchFrame(TX11Peer* peer, unsigned long oldFrame, unsigned long newFrame);
  void pass(bool wait);
  void waitForWork();
  void dispatch(_XEvent& event);

  std::string windowClass_;
  std::unique_ptr<TX11Display> display_;
  std::unordered_map<unsigned long, TX11Peer*> peers_;
  std::vector<TX11Peer*> order_;  // for flushing, oldest first
  int64_t nextFlushNs_ = -1;
  bool shmAllowed_ = true;
  TX11Counters counters_;
};

// Installs an X11 window system for the whole process (once; later calls keep the first). The
// program calls it before Application->Initialize, which opens the display.
void InstallX11WindowSystem(const std::string& windowClass = {});
