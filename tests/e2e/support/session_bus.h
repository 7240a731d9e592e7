#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

struct DBusConnection;

namespace velloran::testing {

// A D-Bus session bus of the test's own: a dbus-daemon listening in `dir`, with no
// service activation, so that nothing of the machine's starts on it. Stopped when destroyed.
class SessionBus {
 public:
  explicit SessionBus(const std::filesystem::path& dir);
  ~SessionBus();
  SessionBus(const SessionBus&) = delete;
  SessionBus& operator=(const SessionBus&) = delete;

  // DBUS_SESSION_BUS_ADDRESS of the programs that use it.
  const std::string& address() const { return address_; }

 private:
  pid_t daemon_ = -1;
  std::string address_;
};

// A private connection to the bus at `address`, registered with it; throws when it cannot
// join. leave_bus closes and releases it.
DBusConnection* join_bus(const std::string& address);
void leave_bus(DBusConnection* connection);

// An object on the bus: its owner's name and its path.
struct BusObject {
  std::string service;
  std::string path;
  bool operator==(const BusObject&) const = default;
};

using BusArg = std::variant<std::int32_t, std::string, std::vector<std::string>>;

// A connection of its own that calls methods and waits for their replies. Replies come as
// JSON: numbers, strings (object paths too), booleans; arrays and structures as arrays,
// dictionaries as objects, variants as their value.
class BusClient {
 public:
  explicit BusClient(const std::string& address);
  ~BusClient();
  BusClient(const BusClient&) = delete;
  BusClient& operator=(const BusClient&) = delete;

  // The reply's arguments as an array, or the error's name and text.
  std::expected<nlohmann::json, std::string> call(const BusObject& to, std::string_view interface,
                                                  std::string_view method,
                                                  const std::vector<BusArg>& args = {});
  // One property through org.freedesktop.DBus.Properties.
  std::expected<nlohmann::json, std::string> property(const BusObject& of, std::string_view interface,
                                                      std::string_view name);

 private:
  DBusConnection* connection_ = nullptr;
};

}  // namespace velloran::testing
