#include "status_notifier_watcher.h"

#include <dbus/dbus.h>

#include <algorithm>
#include <stdexcept>

namespace velloran::testing {

namespace {

constexpr char SERVICE[] = "org.kde.StatusNotifierWatcher";
constexpr char PATH[] = "/StatusNotifierWatcher";
constexpr char INTERFACE[] = "org.kde.StatusNotifierWatcher";
// Where an item lives when it registers by its service name alone.
constexpr char ITEM_PATH[] = "/StatusNotifierItem";

// Qt reads the watcher's interface from here before it asks for a property.
constexpr char INTROSPECTION[] = R"(<!DOCTYPE node PUBLIC "-//freedesktop//DTD D-BUS Object Introspection 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/introspect.dtd">
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
  <interface name="org.freedesktop.DBus.Properties">
    <method name="Get">
      <arg name="interface" type="s" direction="in"/><arg name="name" type="s" direction="in"/>
      <arg name="value" type="v" direction="out"/>
    </method>
    <method name="GetAll">
      <arg name="interface" type="s" direction="in"/><arg name="values" type="a{sv}" direction="out"/>
    </method>
  </interface>
  <interface name="org.freedesktop.DBus.Introspectable">
    <method name="Introspect"><arg name="xml" type="s" direction="out"/></method>
  </interface>
</node>
)";

constexpr const char* PROPERTIES[] = {"RegisteredStatusNotifierItems", "IsStatusNotifierHostRegistered",
                                      "ProtocolVersion"};

// The one string argument of a call; empty when it has none.
std::string string_argument(DBusMessage* message, int index = 0) {
  DBusMessageIter at;
  if (!dbus_message_iter_init(message, &at)) return {};
  for (int i = 0; i < index; ++i) {
    if (!dbus_message_iter_next(&at)) return {};
  }
  if (dbus_message_iter_get_arg_type(&at) != DBUS_TYPE_STRING) return {};
  const char* text = nullptr;
  dbus_message_iter_get_basic(&at, &text);
  return text;
}

// An item registers by its service name, by "service/path", or by its path alone, the
// service then being the caller.
BusObject item_of(DBusMessage* message) {
  const std::string said = string_argument(message);
  if (said.starts_with('/')) return {dbus_message_get_sender(message), said};
  const auto slash = said.find('/');
  if (slash != std::string::npos) return {said.substr(0, slash), said.substr(slash)};
  return {said, ITEM_PATH};
}

DBusHandlerResult dispatch(DBusConnection*, DBusMessage* message, void* watcher);

}  // namespace

StatusNotifierWatcher::StatusNotifierWatcher(const std::string& address) : connection_(join_bus(address)) {
  DBusError error;
  dbus_error_init(&error);
  static const DBusObjectPathVTable vtable{nullptr, &dispatch, nullptr, nullptr, nullptr, nullptr};
  const bool served = dbus_connection_try_register_object_path(connection_, PATH, &vtable, this, &error);
  const int owned = served ? dbus_bus_request_name(connection_, SERVICE, DBUS_NAME_FLAG_DO_NOT_QUEUE, &error) : -1;
  dbus_error_free(&error);
  if (owned != DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER) {
    leave_bus(connection_);
    throw std::runtime_error("the watcher cannot own its name");
  }
  // The watcher is its own host: the panel that shows the items.
  send_signal("StatusNotifierHostRegistered", {});
  thread_ = std::thread([this] { serve(); });
}

StatusNotifierWatcher::~StatusNotifierWatcher() {
  stop_ = true;
  thread_.join();
  leave_bus(connection_);
}

std::optional<BusObject> StatusNotifierWatcher::wait_for_item(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  if (!registered_.wait_for(lock, limit, [&] { return !items_.empty(); })) return std::nullopt;
  return items_.front();
}

void StatusNotifierWatcher::serve() {
  // Wakes every 50 ms to see whether it is to stop.
  while (!stop_ && dbus_connection_read_write_dispatch(connection_, 50)) {
  }
}

namespace {
DBusHandlerResult dispatch(DBusConnection*, DBusMessage* message, void* watcher) {
  if (dbus_message_get_type(message) != DBUS_MESSAGE_TYPE_METHOD_CALL) return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
  static_cast<StatusNotifierWatcher*>(watcher)->handle(message);
  return DBUS_HANDLER_RESULT_HANDLED;
}
}  // namespace

void StatusNotifierWatcher::handle(DBusMessage* message) {
  DBusMessage* reply = nullptr;
  if (dbus_message_is_method_call(message, DBUS_INTERFACE_INTROSPECTABLE, "Introspect")) {
    reply = dbus_message_new_method_return(message);
    const char* xml = INTROSPECTION;
    dbus_message_append_args(reply, DBUS_TYPE_STRING, &xml, DBUS_TYPE_INVALID);
  } else if (dbus_message_is_method_call(message, DBUS_INTERFACE_PROPERTIES, "Get") &&
             string_argument(message) == INTERFACE) {
    reply_property(message, string_argument(message, 1));
    return;
  } else if (dbus_message_is_method_call(message, DBUS_INTERFACE_PROPERTIES, "GetAll") &&
             string_argument(message) == INTERFACE) {
    reply_property(message, {});
    return;
  } else if (dbus_message_is_method_call(message, INTERFACE, "RegisterStatusNotifierItem")) {
    register_item(message);
    return;
  } else if (dbus_message_is_method_call(message, INTERFACE, "RegisterStatusNotifierHost")) {
    reply = dbus_message_new_method_return(message);
    send_signal("StatusNotifierHostRegistered", {});
  } else {
    reply = dbus_message_new_error(message, DBUS_ERROR_UNKNOWN_METHOD, "no such method here");
  }
  dbus_connection_send(connection_, reply, nullptr);
  dbus_message_unref(reply);
}

// One property as a variant, or with an empty name all of them as a dictionary.
void StatusNotifierWatcher::reply_property(DBusMessage* message, const std::string& name) {
  std::vector<std::string> items;
  {
    std::lock_guard lock(mutex_);
    for (const auto& item : items_) items.push_back(item.service + item.path);
  }
  const auto append_value = [&](DBusMessageIter* to, const std::string& property) {
    DBusMessageIter value;
    if (property == "IsStatusNotifierHostRegistered") {
      const dbus_bool_t yes = TRUE;
      dbus_message_iter_open_container(to, DBUS_TYPE_VARIANT, DBUS_TYPE_BOOLEAN_AS_STRING, &value);
      dbus_message_iter_append_basic(&value, DBUS_TYPE_BOOLEAN, &yes);
    } else if (property == "ProtocolVersion") {
      const dbus_int32_t version = 0;
      dbus_message_iter_open_container(to, DBUS_TYPE_VARIANT, DBUS_TYPE_INT32_AS_STRING, &value);
      dbus_message_iter_append_basic(&value, DBUS_TYPE_INT32, &version);
    } else {
      dbus_message_iter_open_container(to, DBUS_TYPE_VARIANT, "as", &value);
      DBusMessageIter array;
      dbus_message_iter_open_container(&value, DBUS_TYPE_ARRAY, DBUS_TYPE_STRING_AS_STRING, &array);
      for (const auto& item : items) {
        const char* text = item.c_str();
        dbus_message_iter_append_basic(&array, DBUS_TYPE_STRING, &text);
      }
      dbus_message_iter_close_container(&value, &array);
    }
    dbus_message_iter_close_container(to, &value);
  };

  DBusMessage* reply = nullptr;
  if (name.empty()) {
    reply = dbus_message_new_method_return(message);
    DBusMessageIter out, dict;
    dbus_message_iter_init_append(reply, &out);
    dbus_message_iter_open_container(&out, DBUS_TYPE_ARRAY, "{sv}", &dict);
    for (const char* property : PROPERTIES) {
      DBusMessageIter entry;
      dbus_message_iter_open_container(&dict, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
      dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &property);
      append_value(&entry, property);
      dbus_message_iter_close_container(&dict, &entry);
    }
    dbus_message_iter_close_container(&out, &dict);
  } else if (std::find(std::begin(PROPERTIES), std::end(PROPERTIES), name) != std::end(PROPERTIES)) {
    reply = dbus_message_new_method_return(message);
    DBusMessageIter out;
    dbus_message_iter_init_append(reply, &out);
    append_value(&out, name);
  } else {
    reply = dbus_message_new_error(message, DBUS_ERROR_UNKNOWN_PROPERTY, "no such property");
  }
  dbus_connection_send(connection_, reply, nullptr);
  dbus_message_unref(reply);
}

void StatusNotifierWatcher::register_item(DBusMessage* message) {
  const BusObject item = item_of(message);
  DBusMessage* reply = dbus_message_new_method_return(message);
  dbus_connection_send(connection_, reply, nullptr);
  dbus_message_unref(reply);
  send_signal("StatusNotifierItemRegistered", item.service + item.path);
  {
    std::lock_guard lock(mutex_);
    items_.push_back(item);
  }
  registered_.notify_all();
}

// A signal of the watcher's interface, with one string argument unless it is empty.
void StatusNotifierWatcher::send_signal(const char* name, const std::string& argument) {
  DBusMessage* signal = dbus_message_new_signal(PATH, INTERFACE, name);
  if (!argument.empty()) {
    const char* text = argument.c_str();
    dbus_message_append_args(signal, DBUS_TYPE_STRING, &text, DBUS_TYPE_INVALID);
  }
  dbus_connection_send(connection_, signal, nullptr);
  dbus_message_unref(signal);
}

}  // namespace velloran::testing
