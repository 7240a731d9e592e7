#include "session_bus.h"

#include <dbus/dbus.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

#include "child_process.h"

namespace velloran::testing {

namespace {

constexpr int CALL_TIMEOUT_MS = 5000;

// A session bus that lets every client own and call anything, and starts no services.
std::string bus_config(const std::filesystem::path& socket) {
  return R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=)" + socket.string() + R"(</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";
}

std::string error_text(const DBusError& error) {
  return std::string(error.name ? error.name : "") + ": " + (error.message ? error.message : "");
}

void append(DBusMessageIter* to, const BusArg& arg) {
  if (const auto* number = std::get_if<std::int32_t>(&arg)) {
    dbus_message_iter_append_basic(to, DBUS_TYPE_INT32, number);
  } else if (const auto* text = std::get_if<std::string>(&arg)) {
    const char* chars = text->c_str();
    dbus_message_iter_append_basic(to, DBUS_TYPE_STRING, &chars);
  } else {
    DBusMessageIter array;
    dbus_message_iter_open_container(to, DBUS_TYPE_ARRAY, DBUS_TYPE_STRING_AS_STRING, &array);
    for (const auto& item : std::get<std::vector<std::string>>(arg)) {
      const char* chars = item.c_str();
      dbus_message_iter_append_basic(&array, DBUS_TYPE_STRING, &chars);
    }
    dbus_message_iter_close_container(to, &array);
  }
}

template <class T>
T basic(DBusMessageIter* at) {
  T value{};
  dbus_message_iter_get_basic(at, &value);
  return value;
}

nlohmann::json decode(DBusMessageIter* at);

// The values from `at` to the end of its container.
nlohmann::json decode_all(DBusMessageIter* at) {
  nlohmann::json values = nlohmann::json::array();
  while (dbus_message_iter_get_arg_type(at) != DBUS_TYPE_INVALID) {
    values.push_back(decode(at));
    dbus_message_iter_next(at);
  }
  return values;
}

nlohmann::json decode(DBusMessageIter* at) {
  DBusMessageIter inner;
  switch (dbus_message_iter_get_arg_type(at)) {
    case DBUS_TYPE_STRING:
    case DBUS_TYPE_OBJECT_PATH:
    case DBUS_TYPE_SIGNATURE:
      return basic<const char*>(at);
    case DBUS_TYPE_BOOLEAN:
      return basic<dbus_bool_t>(at) != 0;
    case DBUS_TYPE_BYTE:
      return basic<std::uint8_t>(at);
    case DBUS_TYPE_INT16:
      return basic<std::int16_t>(at);
    case DBUS_TYPE_UINT16:
      return basic<std::uint16_t>(at);
    case DBUS_TYPE_INT32:
      return basic<std::int32_t>(at);
    case DBUS_TYPE_UINT32:
      return basic<std::uint32_t>(at);
    case DBUS_TYPE_INT64:
      return basic<std::int64_t>(at);
    case DBUS_TYPE_UINT64:
      return basic<std::uint64_t>(at);
    case DBUS_TYPE_DOUBLE:
      return basic<double>(at);
    case DBUS_TYPE_VARIANT:
      dbus_message_iter_recurse(at, &inner);
      return decode(&inner);
    case DBUS_TYPE_STRUCT:
      dbus_message_iter_recurse(at, &inner);
      return decode_all(&inner);
    case DBUS_TYPE_ARRAY: {
      dbus_message_iter_recurse(at, &inner);
      if (dbus_message_iter_get_element_type(at) != DBUS_TYPE_DICT_ENTRY) return decode_all(&inner);
      nlohmann::json members = nlohmann::json::object();
      for (const auto& entry : decode_all(&inner)) {
        const auto& key = entry.at(0);
        members[key.is_string() ? key.get<std::string>() : key.dump()] = entry.at(1);
      }
      return members;
    }
    case DBUS_TYPE_DICT_ENTRY:
      dbus_message_iter_recurse(at, &inner);
      return decode_all(&inner);
    default:
      return nullptr;
  }
}

}  // namespace

SessionBus::SessionBus(const std::filesystem::path& dir) {
  std::filesystem::create_directories(dir);
  const auto config = dir / "bus.conf";
  std::ofstream(config) << bus_config(dir / "socket");
  const std::string config_arg = "--config-file=" + config.string();
  const std::string log = (dir / "bus.log").string();

  int ready[2];
  if (pipe2(ready, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  daemon_ = fork();
  if (daemon_ == 0) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // It warns of limits it may not raise as it starts: kept for when it does not start.
    const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    const int ready_out = fcntl(ready[1], F_DUPFD_CLOEXEC, 4);
    dup2(out, STDOUT_FILENO);
    dup2(out, STDERR_FILENO);
    dup2(ready_out, 3);
    execlp("dbus-daemon", "dbus-daemon", config_arg.c_str(), "--nofork", "--nopidfile",
           "--print-address=3", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(ready[1]);
  const auto address = read_line(ready[0], std::chrono::seconds(10));
  close(ready[0]);
  if (!address || address->empty()) {
    end_child(daemon_);
    std::ifstream said(log);
    throw std::runtime_error("dbus-daemon did not start: " +
                             std::string(std::istreambuf_iterator<char>(said), {}));
  }
  address_ = *address;
}

SessionBus::~SessionBus() {
  if (daemon_ > 0) end_child(daemon_);
}

DBusConnection* join_bus(const std::string& address) {
  DBusError error;
  dbus_error_init(&error);
  DBusConnection* connection = dbus_connection_open_private(address.c_str(), &error);
  if (connection && !dbus_bus_register(connection, &error)) {
    leave_bus(connection);
    connection = nullptr;
  }
  if (!connection) {
    const std::string text = error_text(error);
    dbus_error_free(&error);
    throw std::runtime_error("cannot join the bus: " + text);
  }
  return connection;
}

void leave_bus(DBusConnection* connection) {
  dbus_connection_close(connection);
  dbus_connection_unref(connection);
}

BusClient::BusClient(const std::string& address) : connection_(join_bus(address)) {}

BusClient::~BusClient() { leave_bus(connection_); }

std::expected<nlohmann::json, std::string> BusClient::call(const BusObject& to, std::string_view interface,
                                                           std::string_view method,
                                                           const std::vector<BusArg>& args) {
  const std::string iface(interface);
  const std::string name(method);
  DBusMessage* message =
      dbus_message_new_method_call(to.service.c_str(), to.path.c_str(), iface.c_str(), name.c_str());
  if (!message) return std::unexpected<std::string>("cannot make the call");
  DBusMessageIter out;
  dbus_message_iter_init_append(message, &out);
  for (const auto& arg : args) append(&out, arg);

  DBusError error;
  dbus_error_init(&error);
  DBusMessage* reply = dbus_connection_send_with_reply_and_block(connection_, message, CALL_TIMEOUT_MS, &error);
  dbus_message_unref(message);
  if (!reply) {
    const std::string text = error_text(error);
    dbus_error_free(&error);
    return std::unexpected(text);
  }
  DBusMessageIter in;
  nlohmann::json values = nlohmann::json::array();
  if (dbus_message_iter_init(reply, &in)) values = decode_all(&in);
  dbus_message_unref(reply);
  return values;
}

std::expected<nlohmann::json, std::string> BusClient::property(const BusObject& of, std::string_view interface,
                                                               std::string_view name) {
  const auto reply = call(of, DBUS_INTERFACE_PROPERTIES, "Get",
                          {std::string(interface), std::string(name)});
  if (!reply) return reply;
  return reply->at(0);
}

}  // namespace velloran::testing
