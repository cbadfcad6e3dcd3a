#pragma once
// The taskbar progress over the session bus: the launcher-entry signal that docks and task bars
// (Plank, Dash to Dock, KDE's task manager, Unity) show as a bar on the application's icon.
//
// The engine sets a value per received block, thousands of times a second; the desktop needs a few
// per second. Values are queued, consecutive ones that show the same thing are merged, and a sender
// thread of the object's own sends at most one signal per 50 ms on a private bus connection that no
// other code uses. The last value always goes out: by the sender within 50 ms, and at the latest
// when the object is destroyed, which sends what is still queued without waiting.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "platform/os/Taskbar.h"
#include "platform/rtl/String.h"

struct DBusConnection;

class TDBusTaskbar : public ITaskbarList3 {
public:
  // The shortest time between two signals.
  static constexpr std::chrono::milliseconds MinimumInterval{50};

  // desktopId is the desktop file's id, such as u"Drakmoor.desktop": the desktop matches the
  // signal to the icon through it. Nothing is connected yet.
  explicit TDBusTaskbar(const String& desktopId);
  // Sends what is still queued, then ends the sender and closes the connection.
  ~TDBusTaskbar() override;
  TDBusTaskbar(const TDBusTaskbar&) = delete;
  TDBusTaskbar& operator=(const TDBusTaskbar&) = delete;

  // Connects to the session bus (the address in DBUS_SESSION_BUS_ADDRESS, read at each call, else
  // the bus's usual places) and starts the sender. S_OK once connected, also on a second call;
  // E_FAIL when no bus answers or the desktop id is empty. The process is never ended by the bus
  // going away; signals then go nowhere.
  HRESULT HrInit() override;

  // Shows completed/total (0 when total is 0, at most 1) and makes the bar visible. The window is
  // not used: the bar belongs to the application's icon. Does nothing before HrInit succeeded.
  void SetProgressValue(HWND hwnd, std::uint64_t completed, std::uint64_t total) override;
  // TBPF_NOPROGRESS hides the bar; every other state shows it at its last value (the signal has
  // no indeterminate, error or paused look).
  void SetProgressState(HWND hwnd, TBPFLAG state) override;

  // The object path the signals come from: the same for the same desktop id in every run.
  const std::string& ObjectPath() const { return objectPath_; }
  // The application the signals name: "application://" and the desktop id.
  const std::string& ApplicationUri() const { return applicationUri_; }

private:
  // What one signal shows.
  struct Update {
    double progress = 0;
    bool visible = false;
    bool operator==(const Update&) const = default;
  };

  // Hands an update to the sender (main thread).
  void Queue(const Update& update);
  // The sender thread: one queued update per interval, the rest at once when stopping.
  void SendLoop();
  // Builds and sends one signal and waits until it is written (sender thread).
  void Send(const Update& update);

  std::string applicationUri_;
  std::string objectPath_;
  DBusConnection* connection_ = nullptr;
  Update latest_;  // the main thread's last request
  bool anyRequest_ = false;

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Update> queue_;  // guarded by mutex_
  bool stopping_ = false;     // guarded by mutex_
  std::thread sender_;
};

// A connected taskbar object for desktopId, or null when HrInit fails. The caller owns it (delete).
ITaskbarList3* CreateTaskbarList(const String& desktopId);
