#pragma once
// A private session bus for one test: a dbus-daemon of the test's own, listening in a scratch
// folder, and a monitor connection that collects the launcher-entry signals sent on it. The daemon
// is ended when the object goes, also when the test fails.

#include <dbus/dbus.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

// One Update signal as it arrived.
struct LauncherEntrySignal {
  std::string path;
  std::string signature;
  std::string application;
  std::optional<double> progress;
  std::optional<bool> visible;
  int properties = 0;
};

class SessionBus {
public:
  explicit SessionBus(const std::string& folder) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
    // Its complaints about limits it may not raise are no test's business.
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const std::string listen = "--address=unix:path=" + folder + "/bus";
    const char* argv[] = {"dbus-daemon", "--session", "--nofork", "--print-address=1", listen.c_str(), nullptr};
    if (posix_spawnp(&pid_, "dbus-daemon", &actions, nullptr, const_cast<char**>(argv), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(ends[1]);
    // The daemon prints its address once it listens.
    std::string line;
    pollfd readable{ends[0], POLLIN, 0};
    while (pid_ > 0 && line.find('\n') == std::string::npos && poll(&readable, 1, 20000) > 0) {
      char buffer[256];
      const ssize_t n = read(ends[0], buffer, sizeof buffer);
      if (n <= 0) break;
      line.append(buffer, static_cast<size_t>(n));
    }
    close(ends[0]);
    if (line.find('\n') != std::string::npos) address_ = line.substr(0, line.find('\n'));
  }

  ~SessionBus() {
    if (monitor_) {
      dbus_connection_close(monitor_);
      dbus_connection_unref(monitor_);
    }
    Stop();
  }
  SessionBus(const SessionBus&) = delete;
  SessionBus& operator=(const SessionBus&) = delete;

  // Empty when the daemon did not start.
  const std::string& Address() const { return address_; }

  // Ends the daemon now; connections to it see it go away.
  void Stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
  }

  // Connects the monitor and subscribes it to the Update signals; from here on they are collected.
  bool Watch() {
    DBusError error;
    dbus_error_init(&error);
    monitor_ = dbus_connection_open_private(address_.c_str(), &error);
    if (monitor_ && dbus_bus_register(monitor_, &error)) {
      dbus_connection_set_exit_on_disconnect(monitor_, FALSE);
      dbus_bus_add_match(monitor_, "type='signal',interface='com.canonical.Unity.LauncherEntry',member='Update'",
                         &error);
    }
    const bool watching = monitor_ && !dbus_error_is_set(&error);
    dbus_error_free(&error);
    return watching;
  }

  // Collects signals until done says the collection is complete, or until the time a slow machine
  // needs has passed; everything collected so far is returned either way.
  const std::vector<LauncherEntrySignal>& CollectUntil(
      const std::function<bool(const std::vector<LauncherEntrySignal>&)>& done,
      std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done(signals_) && std::chrono::steady_clock::now() < deadline) {
      if (!dbus_connection_read_write(monitor_, 20)) break;
      while (DBusMessage* message = dbus_connection_pop_message(monitor_)) {
        if (dbus_message_is_signal(message, "com.canonical.Unity.LauncherEntry", "Update"))
          signals_.push_back(Parse(message));
        dbus_message_unref(message);
      }
    }
    return signals_;
  }

  // Collects for a while, for counting what else arrives.
  const std::vector<LauncherEntrySignal>& CollectFor(std::chrono::milliseconds time) {
    return CollectUntil([](const auto&) { return false; }, time);
  }

private:
  static LauncherEntrySignal Parse(DBusMessage* message) {
    LauncherEntrySignal parsed;
    parsed.path = dbus_message_get_path(message);
    parsed.signature = dbus_message_get_signature(message);
    DBusMessageIter arguments;
    if (!dbus_message_iter_init(message, &arguments) || dbus_message_iter_get_arg_type(&arguments) != DBUS_TYPE_STRING)
      return parsed;
    const char* application = nullptr;
    dbus_message_iter_get_basic(&arguments, &application);
    parsed.application = application;
    if (!dbus_message_iter_next(&arguments) || dbus_message_iter_get_arg_type(&arguments) != DBUS_TYPE_ARRAY)
      return parsed;
    DBusMessageIter dictionary;
    dbus_message_iter_recurse(&arguments, &dictionary);
    while (dbus_message_iter_get_arg_type(&dictionary) == DBUS_TYPE_DICT_ENTRY) {
      DBusMessageIter entry, variant;
      dbus_message_iter_recurse(&dictionary, &entry);
      const char* key = nullptr;
      dbus_message_iter_get_basic(&entry, &key);
      dbus_message_iter_next(&entry);
      dbus_message_iter_recurse(&entry, &variant);
      ++parsed.properties;
      if (std::string(key) == "progress" && dbus_message_iter_get_arg_type(&variant) == DBUS_TYPE_DOUBLE) {
        double value = 0;
        dbus_message_iter_get_basic(&variant, &value);
        parsed.progress = value;
      } else if (std::string(key) == "progress-visible" &&
                 dbus_message_iter_get_arg_type(&variant) == DBUS_TYPE_BOOLEAN) {
        dbus_bool_t value = FALSE;
        dbus_message_iter_get_basic(&variant, &value);
        parsed.visible = value != FALSE;
      }
      dbus_message_iter_next(&dictionary);
    }
    return parsed;
  }

  pid_t pid_ = -1;
  std::string address_;
  DBusConnection* monitor_ = nullptr;
  std::vector<LauncherEntrySignal> signals_;
};
