#pragma once

// An event-tap backend for tests: its run loop delivers a scripted list of events to the
// tap and returns. It can refuse the tap or the run-loop source.

#include <velloran/event_tap.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

namespace velloran::testing {

struct ScriptedEvent {
  event_tap::EventType type;
  std::int64_t key_code = 0;
  std::int64_t autorepeat = 0;
  event_tap::EventFlags flags = 0;
};

ScriptedEvent key_down(std::int64_t code, std::int64_t autorepeat = 0);
ScriptedEvent key_up(std::int64_t code);
ScriptedEvent flags_changed(std::int64_t code, event_tap::EventFlags flags);
// The system's notice that it switched the tap off; the fake disables the tap with it,
// so later events reach the tap only if the listener enables it again.
ScriptedEvent tap_disabled(event_tap::EventType notice = event_tap::EventType::TapDisabledByTimeout);

class FakeEventTap : public event_tap::Backend {
 public:
  explicit FakeEventTap(std::vector<ScriptedEvent> script = {});

  // Set before the listener starts.
  bool permission = true;
  bool refuse_tap = false;
  bool revoke_permission_with_refused_tap = false;
  bool refuse_run_loop_source = false;

  // Waits until the run loop has delivered the script and returned.
  bool wait_until_run_loop_returns(std::chrono::milliseconds limit = std::chrono::seconds(5));

  // Read after the listener reported.
  int preflight_calls() const;
  int taps_created() const;
  // Every enable_tap call, in order.
  std::vector<bool> enable_calls() const;

  bool preflight_listen_access() override;
  bool request_listen_access() override;
  std::unique_ptr<event_tap::Port> create_listen_only_tap(event_tap::EventMask mask,
                                                          event_tap::Callback callback,
                                                          void* user_info) override;
  std::unique_ptr<event_tap::RunLoopSource> create_run_loop_source(event_tap::Port& tap) override;
  void add_to_current_run_loop(event_tap::RunLoopSource& source) override;
  void enable_tap(event_tap::Port& tap, bool enable) override;
  void run_current_run_loop() override;
  std::int64_t integer_field(const event_tap::Event& event, event_tap::EventField field) override;
  event_tap::EventFlags flags(const event_tap::Event& event) override;

 private:
  struct Tap;
  struct Source;

  std::vector<ScriptedEvent> script_;
  mutable std::mutex mutex_;
  std::condition_variable returned_cv_;
  bool returned_ = false;
  int preflight_calls_ = 0;
  int taps_created_ = 0;
  std::vector<bool> enable_calls_;
  Source* added_ = nullptr;
};

}  // namespace velloran::testing
