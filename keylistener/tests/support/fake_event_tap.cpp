#include "fake_event_tap.h"

#include <utility>

namespace velloran::testing {

using event_tap::EventType;

struct FakeEventTap::Tap : event_tap::Port {
  event_tap::EventMask mask;
  event_tap::Callback callback;
  void* user_info;
  bool enabled = false;
  Tap(event_tap::EventMask m, event_tap::Callback c, void* u) : mask(m), callback(c), user_info(u) {}
};

struct FakeEventTap::Source : event_tap::RunLoopSource {
  explicit Source(Tap& t) : tap(t) {}
  Tap& tap;
};

namespace {

struct FakeEvent : event_tap::Event {
  explicit FakeEvent(const ScriptedEvent& e) : scripted(e) {}
  ScriptedEvent scripted;
};

bool is_disabled_notice(EventType type) {
  return type == EventType::TapDisabledByTimeout || type == EventType::TapDisabledByUserInput;
}

}  // namespace

ScriptedEvent key_down(std::int64_t code, std::int64_t autorepeat) {
  return {EventType::KeyDown, code, autorepeat, 0};
}
ScriptedEvent key_up(std::int64_t code) { return {EventType::KeyUp, code, 0, 0}; }
ScriptedEvent flags_changed(std::int64_t code, event_tap::EventFlags flags) {
  return {EventType::FlagsChanged, code, 0, flags};
}
ScriptedEvent tap_disabled(EventType notice) { return {notice, 0, 0, 0}; }

FakeEventTap::FakeEventTap(std::vector<ScriptedEvent> script) : script_(std::move(script)) {}

bool FakeEventTap::wait_until_run_loop_returns(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return returned_cv_.wait_for(lock, limit, [this] { return returned_; });
}

int FakeEventTap::preflight_calls() const {
  std::lock_guard lock(mutex_);
  return preflight_calls_;
}

int FakeEventTap::taps_created() const {
  std::lock_guard lock(mutex_);
  return taps_created_;
}

std::vector<bool> FakeEventTap::enable_calls() const {
  std::lock_guard lock(mutex_);
  return enable_calls_;
}

bool FakeEventTap::preflight_listen_access() {
  std::lock_guard lock(mutex_);
  ++preflight_calls_;
  return permission;
}

bool FakeEventTap::request_listen_access() { return preflight_listen_access(); }

std::unique_ptr<event_tap::Port> FakeEventTap::create_listen_only_tap(event_tap::EventMask mask,
                                                                      event_tap::Callback callback,
                                                                      void* user_info) {
  std::lock_guard lock(mutex_);
  if (refuse_tap) {
    if (revoke_permission_with_refused_tap) permission = false;
    return nullptr;
  }
  ++taps_created_;
  return std::make_unique<Tap>(mask, callback, user_info);
}

std::unique_ptr<event_tap::RunLoopSource> FakeEventTap::create_run_loop_source(event_tap::Port& tap) {
  if (refuse_run_loop_source) return nullptr;
  return std::make_unique<Source>(static_cast<Tap&>(tap));
}

void FakeEventTap::add_to_current_run_loop(event_tap::RunLoopSource& source) {
  added_ = &static_cast<Source&>(source);
}

void FakeEventTap::enable_tap(event_tap::Port& tap, bool enable) {
  static_cast<Tap&>(tap).enabled = enable;
  std::lock_guard lock(mutex_);
  enable_calls_.push_back(enable);
}

void FakeEventTap::run_current_run_loop() {
  if (added_) {
    Tap& tap = added_->tap;
    for (const ScriptedEvent& scripted : script_) {
      FakeEvent event(scripted);
      if (is_disabled_notice(scripted.type)) {
        tap.enabled = false;
      } else if (!tap.enabled || !(tap.mask & event_tap::mask_bit(scripted.type))) {
        continue;
      }
      tap.callback(nullptr, scripted.type, &event, tap.user_info);
    }
  }
  std::lock_guard lock(mutex_);
  returned_ = true;
  returned_cv_.notify_all();
}

std::int64_t FakeEventTap::integer_field(const event_tap::Event& event, event_tap::EventField field) {
  const auto& scripted = static_cast<const FakeEvent&>(event).scripted;
  switch (field) {
    case event_tap::EventField::KeyboardEventKeycode: return scripted.key_code;
    case event_tap::EventField::KeyboardEventAutorepeat: return scripted.autorepeat;
  }
  return 0;
}

event_tap::EventFlags FakeEventTap::flags(const event_tap::Event& event) {
  return static_cast<const FakeEvent&>(event).scripted.flags;
}

}  // namespace velloran::testing
