#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "session_bus.h"

struct DBusMessage;

namespace velloran::testing {

// The panel side of a StatusNotifierItem tray, as KDE Plasma and the AppIndicator extension
// offer it: owns org.kde.StatusNotifierWatcher on the bus, says a host is registered and
// keeps the items that register. Serves on a thread of its own until destroyed.
class StatusNotifierWatcher {
 public:
  static constexpr char ITEM_INTERFACE[] = "org.kde.StatusNotifierItem";

  explicit StatusNotifierWatcher(const std::string& address);
  ~StatusNotifierWatcher();
  StatusNotifierWatcher(const StatusNotifierWatcher&) = delete;
  StatusNotifierWatcher& operator=(const StatusNotifierWatcher&) = delete;

  // The first item that registered, waiting up to `limit` for one.
  std::optional<BusObject> wait_for_item(std::chrono::milliseconds limit);

  // Answers one method call to the watcher's path; the serving thread's bus dispatch calls it.
  void handle(DBusMessage* message);

 private:
  void serve();
  void reply_property(DBusMessage* message, const std::string& name);
  void register_item(DBusMessage* message);
  void send_signal(const char* name, const std::string& argument);

  DBusConnection* connection_ = nullptr;
  std::mutex mutex_;
  std::condition_variable registered_;
  std::vector<BusObject> items_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace velloran::testing
