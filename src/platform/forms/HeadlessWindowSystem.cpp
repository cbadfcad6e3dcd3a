/*
 * Stands in for a display by serving main-thread work in a loop, and holds the window system in
 * use.
 */
#include "platform/forms/HeadlessWindowSystem.h"

#include <atomic>

#include "platform/classes/MainThread.h"
#include "platform/classes/Timer.h"

TRect THeadlessWindowSystem::ScreenWorkArea = {0, 0, 1280, 1024};

TRect THeadlessPeer::WorkArea(const TRect&) const { return THeadlessWindowSystem::ScreenWorkArea; }

std::unique_ptr<TWindowPeer> THeadlessWindowSystem::CreatePeer(TForm* form) {
  return std::make_unique<THeadlessPeer>(form);
}

void THeadlessWindowSystem::Run(bool (*keepRunning)()) {
  // Tested before each wait, so a stop requested while processing messages ends the loop without
  // waiting again.
  while (keepRunning()) {
    WaitForMainThreadWork(-1);
    ProcessMessages();
  }
}

void THeadlessWindowSystem::ProcessPending() { ProcessMessages(); }

void THeadlessWindowSystem::Wake() { WakeMainThread(); }

namespace {
THeadlessWindowSystem headless;
std::atomic<TWindowSystem*> installed{&headless};
}  // namespace

TWindowSystem& WindowSystem() { return *installed.load(); }

// Null brings back the headless system, so WindowSystem always has an object to return.
void SetWindowSystem(TWindowSystem* system) { installed.store(system ? system : &headless); }
