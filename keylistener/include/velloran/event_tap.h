#pragma once

// A small event-tap layer: the calls the key listener makes to watch the keyboard,
// modelled on CoreGraphics event taps and the CoreFoundation run loop. Each platform
// (or a test) supplies a Backend; the listener is written against this interface only.

#include <cstdint>
#include <memory>

namespace velloran::event_tap {

// Event types as the tap callback receives them. Values outside this list may arrive
// and are to be ignored.
enum class EventType : std::uint32_t {
  KeyDown = 10,
  KeyUp = 11,
  FlagsChanged = 12,
  // Notices that the system switched the tap off; they are sent whatever the mask.
  TapDisabledByTimeout = 0xFFFFFFFE,
  TapDisabledByUserInput = 0xFFFFFFFF,
};

using EventMask = std::uint64_t;

// The mask bit of an ordinary event type (below 64).
constexpr EventMask mask_bit(EventType type) {
  return EventMask{1} << static_cast<std::uint32_t>(type);
}

// Integer fields of a keyboard event.
enum class EventField : std::uint32_t {
  KeyboardEventAutorepeat = 8,  // non-zero for a key-down made by holding the key
  KeyboardEventKeycode = 9,     // the macOS virtual key code
};

using EventFlags = std::uint64_t;

// The device-dependent flag bit of each modifier key, by macOS virtual key code; 0 for
// every other code, caps lock included (it has no held state).
constexpr EventFlags device_modifier_mask(std::uint64_t key_code) {
  switch (key_code) {
    case 0x36: return 0x10;    // right Command
    case 0x37: return 0x08;    // left Command
    case 0x38: return 0x02;    // left Shift
    case 0x3A: return 0x20;    // left Option
    case 0x3B: return 0x01;    // left Control
    case 0x3C: return 0x04;    // right Shift
    case 0x3D: return 0x40;    // right Option
    case 0x3E: return 0x2000;  // right Control
    default: return 0;
  }
}

inline constexpr std::uint64_t CAPS_LOCK_KEY_CODE = 0x39;

// An event handed to the tap callback; only its backend can read it.
class Event {
 protected:
  Event() = default;
  ~Event() = default;
};

// The tap's handle for the callback; unused by listen-only taps.
class Proxy;

// An installed tap. Destroying it removes the tap.
class Port {
 public:
  virtual ~Port() = default;
};

// What connects a tap to a thread's run loop. Destroying it takes it off the run loop.
class RunLoopSource {
 public:
  virtual ~RunLoopSource() = default;
};

// Called on the run loop's thread for every event of the tap's mask and for the
// disabled notices. A listen-only tap cannot change events; the return value is ignored.
using Callback = Event* (*)(Proxy* proxy, EventType type, Event* event, void* user_info);

class Backend {
 public:
  virtual ~Backend() = default;

  // Whether this process may listen to the keyboard right now.
  virtual bool preflight_listen_access() = 0;
  // Asks the user for the access where a system can; gives whether it is granted.
  virtual bool request_listen_access() = 0;

  // A listen-only tap at the session level, at the head of the taps, for the event types
  // of `mask`. It starts disabled. Gives null when no tap can be made.
  virtual std::unique_ptr<Port> create_listen_only_tap(EventMask mask, Callback callback,
                                                       void* user_info) = 0;
  // The run-loop source of a tap; null when none can be made. The tap must outlive it.
  virtual std::unique_ptr<RunLoopSource> create_run_loop_source(Port& tap) = 0;
  // Adds the source to the calling thread's run loop, in all its modes.
  virtual void add_to_current_run_loop(RunLoopSource& source) = 0;
  virtual void enable_tap(Port& tap, bool enable) = 0;
  // Runs the calling thread's run loop; returns once it has no source left.
  virtual void run_current_run_loop() = 0;

  virtual std::int64_t integer_field(const Event& event, EventField field) = 0;
  virtual EventFlags flags(const Event& event) = 0;
};

}  // namespace velloran::event_tap
