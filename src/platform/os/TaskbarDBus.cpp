#include "platform/os/TaskbarDBus.h"

#include <dbus/dbus.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <system_error>

namespace {

constexpr const char* Interface = "com.canonical.Unity.LauncherEntry";

// Merging keeps the queue short already; this bounds it when the bar is shown and hidden in turns.
constexpr size_t MaximumQueued = 8;

// A stable number from the desktop id (32-bit FNV-1a), for an object path of the application's own.
std::uint32_t StableNumber(const std::string& text) {
  std::uint32_t hash = 2166136261u;
  for (const unsigned char c : text) {
    hash ^= c;
    hash *= 16777619u;
  }
  return hash;
}

// The bus at DBUS_SESSION_BUS_ADDRESS when that is set: libdbus reads the variable only once per
// process for its own lookup, and a later change must count. Else libdbus's own places.
DBusConnection* ConnectSessionBus() {
  DBusError error;
  dbus_error_init(&error);
  DBusConnection* connection = nullptr;
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address && *address) {
    connection = dbus_connection_open_private(address, &error);
    if (connection && !dbus_bus_register(connection, &error)) {
      dbus_connection_close(connection);
      dbus_connection_unref(connection);
      connection = nullptr;
    }
  } else {
    connection = dbus_bus_get_private(DBUS_BUS_SESSION, &error);
  }
  dbus_error_free(&error);
  return connection;
}

void CloseConnection(DBusConnection* connection) {
  dbus_connection_close(connection);
  dbus_connection_unref(connection);
}

// One "key": variant entry of the signal's property dictionary.
bool AppendProperty(DBusMessageIter* dictionary, const char* key, int type, const char* signature,
                    const void* value) {
  DBusMessageIter entry, variant;
  if (!dbus_message_iter_open_container(dictionary, DBUS_TYPE_DICT_ENTRY, nullptr, &entry)) return false;
  if (!dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &key) ||
      !dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT, signature, &variant)) {
    dbus_message_iter_abandon_container(dictionary, &entry);
    return false;
  }
  if (!dbus_message_iter_append_basic(&variant, type, value)) {
    dbus_message_iter_abandon_container(&entry, &variant);
    dbus_message_iter_abandon_container(dictionary, &entry);
    return false;
  }
  return dbus_message_iter_close_container(&entry, &variant) && dbus_message_iter_close_container(dictionary, &entry);
}

}  // namespace

TDBusTaskbar::TDBusTaskbar(const String& desktopId)
    : applicationUri_("application://" + StringToUtf8(desktopId)),
      objectPath_("/com/canonical/unity/launcherentry/" + std::to_string(StableNumber(StringToUtf8(desktopId)))) {
  // An id the signal cannot carry leaves the object unconnectable.
  if (desktopId.empty() || desktopId.find(u'\0') != String::npos) applicationUri_.clear();
}

TDBusTaskbar::~TDBusTaskbar() {
  if (!sender_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  sender_.join();
  CloseConnection(connection_);
}

HRESULT TDBusTaskbar::HrInit() {
  if (connection_) return S_OK;
  if (applicationUri_.empty()) return E_FAIL;
  dbus_threads_init_default();
  DBusConnection* connection = ConnectSessionBus();
  if (!connection) return E_FAIL;
  // libdbus ends the whole process when a bus connection drops, unless told not to.
  dbus_connection_set_exit_on_disconnect(connection, FALSE);
  connection_ = connection;
  try {
    sender_ = std::thread([this] { SendLoop(); });
  } catch (const std::system_error&) {
    CloseConnection(connection_);
    connection_ = nullptr;
    return E_FAIL;
  }
  return S_OK;
}

void TDBusTaskbar::SetProgressValue(HWND, std::uint64_t completed, std::uint64_t total) {
  const double progress =
      total == 0 ? 0.0 : std::min(1.0, static_cast<double>(completed) / static_cast<double>(total));
  Queue({progress, true});
}

void TDBusTaskbar::SetProgressState(HWND, TBPFLAG state) {
  Queue({latest_.progress, state != TBPF_NOPROGRESS});
}

void TDBusTaskbar::Queue(const Update& update) {
  if (!connection_) return;
  // The engine sets the same value again for blocks too small to move the bar.
  if (anyRequest_ && update == latest_) return;
  latest_ = update;
  anyRequest_ = true;
  bool wasEmpty;
  {
    std::lock_guard lock(mutex_);
    wasEmpty = queue_.empty();
    // A waiting update that shows the bar the same way is only an older value: the new one
    // replaces it. A show or hide stays, so the value before a hide still arrives.
    if (!wasEmpty && queue_.back().visible == update.visible) {
      queue_.back() = update;
    } else {
      queue_.push_back(update);
      // The oldest two cancel out in what they show; the newer ones carry the later values.
      if (queue_.size() > MaximumQueued) queue_.erase(queue_.begin(), queue_.begin() + 2);
    }
  }
  // A sender with something queued already wakes by itself when its interval is over; waking it
  // for every block would cost a thread switch per call.
  if (wasEmpty) wake_.notify_one();
}

void TDBusTaskbar::SendLoop() {
  std::chrono::steady_clock::time_point lastSent{};
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    if (queue_.empty()) return;  // stopping, and everything sent
    if (!stopping_) {
      const auto due = lastSent + MinimumInterval;
      if (std::chrono::steady_clock::now() < due) {
        wake_.wait_until(lock, due, [this] { return stopping_; });
        continue;
      }
    }
    const Update update = queue_.front();
    queue_.pop_front();
    lock.unlock();
    Send(update);
    lastSent = std::chrono::steady_clock::now();
    lock.lock();
  }
}

void TDBusTaskbar::Send(const Update& update) {
  DBusMessage* message = dbus_message_new_signal(objectPath_.c_str(), Interface, "Update");
  if (!message) return;
  DBusMessageIter arguments, dictionary;
  dbus_message_iter_init_append(message, &arguments);
  const char* uri = applicationUri_.c_str();
  const double progress = update.progress;
  const dbus_bool_t visible = update.visible ? TRUE : FALSE;
  bool built = dbus_message_iter_append_basic(&arguments, DBUS_TYPE_STRING, &uri) &&
               dbus_message_iter_open_container(&arguments, DBUS_TYPE_ARRAY, "{sv}", &dictionary);
  if (built) {
    built = AppendProperty(&dictionary, "progress", DBUS_TYPE_DOUBLE, DBUS_TYPE_DOUBLE_AS_STRING, &progress) &&
            AppendProperty(&dictionary, "progress-visible", DBUS_TYPE_BOOLEAN, DBUS_TYPE_BOOLEAN_AS_STRING,
                           &visible);
    if (built) {
      built = dbus_message_iter_close_container(&arguments, &dictionary);
    } else {
      dbus_message_iter_abandon_container(&arguments, &dictionary);
    }
  }
  if (built && dbus_connection_send(connection_, message, nullptr)) dbus_connection_flush(connection_);
  dbus_message_unref(message);
  // Nothing calls this connection, but the bus's own messages (NameAcquired) would pile up unread.
  while (DBusMessage* incoming = dbus_connection_pop_message(connection_)) dbus_message_unref(incoming);
}

ITaskbarList3* CreateTaskbarList(const String& desktopId) {
  auto* taskbar = new TDBusTaskbar(desktopId);
  if (taskbar->HrInit() != S_OK) {
    delete taskbar;
    return nullptr;
  }
  return taskbar;
}
