#include <velloran/key_listener.h>

#include "fake_event_tap.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <iomanip>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace velloran {
namespace {

using event_tap::EventType;
using testing::FakeEventTap;
using testing::ScriptedEvent;
using testing::flags_changed;
using testing::key_down;
using testing::key_up;
using testing::tap_disabled;

// What the listener reported: "+KeyA" for a press, "-KeyA" for a release.
struct Recording {
  std::mutex mutex;
  std::vector<std::string> calls;
  std::vector<std::string> threads;
};

KeyCallback recording_callback(const std::shared_ptr<Recording>& recording) {
  return [recording](bool released, Key key) {
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    std::lock_guard lock(recording->mutex);
    recording->calls.push_back((released ? "-" : "+") + std::string(key_code(key)));
    recording->threads.emplace_back(name);
  };
}

TEST(TapErrorDisplay, WritesItsTextWhateverTheWidth) {
  const std::pair<TapError, std::string> cases[] = {
      {TapError::NoPermission, "keyboard listening permission not granted"},
      {TapError::InstallFailed, "could not install the keyboard listener"},
      {TapError::Unsupported, "keyboard listening is not supported on this OS"},
  };
  for (const auto& [error, text] : cases) {
    EXPECT_EQ(tap_error_text(error), text);
    std::ostringstream out;
    out << std::setw(80) << std::right << std::setfill('*') << error << "|" << std::setw(3) << 7;
    EXPECT_EQ(out.str(), text + "|**7");
  }
}

TEST(ListenerStart, WithoutPermissionStartsNothingAndReleasesTheCallback) {
  auto backend = std::make_shared<FakeEventTap>();
  backend->permission = false;
  auto recording = std::make_shared<Recording>();
  std::weak_ptr<Recording> held = recording;
  KeyCallback callback = recording_callback(recording);
  recording.reset();

  EXPECT_EQ(start_listener(backend, std::move(callback)), std::unexpected(TapError::NoPermission));
  EXPECT_TRUE(held.expired());
  EXPECT_EQ(backend->preflight_calls(), 1);
  EXPECT_EQ(backend->taps_created(), 0);
}

TEST(ListenerStart, FailuresOfTheTapOrItsSourceReleaseTheCallback) {
  struct Case {
    const char* name;
    bool refuse_tap;
    bool revoke_permission;
    bool refuse_source;
    TapError expected;
  };
  const Case cases[] = {
      {"tap refused, access still granted", true, false, false, TapError::InstallFailed},
      {"tap refused, access gone meanwhile", true, true, false, TapError::NoPermission},
      {"run-loop source refused", false, false, true, TapError::InstallFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto backend = std::make_shared<FakeEventTap>(std::vector<ScriptedEvent>{key_down(0x00)});
    backend->refuse_tap = c.refuse_tap;
    backend->revoke_permission_with_refused_tap = c.revoke_permission;
    backend->refuse_run_loop_source = c.refuse_source;
    auto recording = std::make_shared<Recording>();
    std::weak_ptr<Recording> held = recording;

    EXPECT_EQ(start_listener(backend, recording_callback(recording)), std::unexpected(c.expected));
    EXPECT_EQ(recording.use_count(), 1) << "the listener still holds the callback";
    EXPECT_TRUE(backend->enable_calls().empty());
    EXPECT_TRUE(recording->calls.empty());
  }
}

struct ScriptCase {
  const char* name;
  std::vector<ScriptedEvent> script;
  std::vector<std::string> expected;
};

void PrintTo(const ScriptCase& c, std::ostream* out) { *out << c.name; }

class ListenerEvents : public ::testing::TestWithParam<ScriptCase> {};

TEST_P(ListenerEvents, ReportsEachTransitionOnce) {
  auto backend = std::make_shared<FakeEventTap>(GetParam().script);
  auto recording = std::make_shared<Recording>();

  ASSERT_TRUE(start_listener(backend, recording_callback(recording)).has_value());
  ASSERT_TRUE(backend->wait_until_run_loop_returns());

  std::lock_guard lock(recording->mutex);
  EXPECT_EQ(recording->calls, GetParam().expected);
  for (const std::string& thread : recording->threads) EXPECT_EQ(thread, "tarvik");
}

std::vector<ScriptedEvent> each_modifier_alone() {
  std::vector<ScriptedEvent> script;
  for (std::int64_t code : {0x36, 0x37, 0x38, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E}) {
    script.push_back(
        flags_changed(code, event_tap::device_modifier_mask(static_cast<std::uint64_t>(code))));
    script.push_back(flags_changed(code, 0));
  }
  return script;
}

std::vector<ScriptedEvent> disabled_while_held(EventType notice) {
  return {key_down(0x01), flags_changed(0x38, 0x02), tap_disabled(notice),
          // Releases of keys that were let go while the tap was off.
          key_up(0x01), flags_changed(0x38, 0x00),
          // Shows that the tap is on again.
          key_down(0x00)};
}

INSTANTIATE_TEST_SUITE_P(
    FakeTap, ListenerEvents,
    ::testing::Values(
        ScriptCase{"HeldKeyGivesOnePress",
                   {key_down(0x00), key_down(0x00, 1), key_down(0x00, 1), key_up(0x00)},
                   {"+KeyA", "-KeyA"}},
        ScriptCase{"RepeatedDownWithoutFlagAndUpOfKeyNotDown",
                   {key_up(0x01), key_down(0x01), key_down(0x01), key_up(0x01), key_up(0x01)},
                   {"+KeyS", "-KeyS"}},
        ScriptCase{"AutorepeatDownOfKeyNotDown", {key_down(0x02, 1), key_up(0x02)}, {}},
        ScriptCase{"CodesWithoutKey",
                   {key_down(0x34), key_up(0x34), key_down(200), key_up(200), key_down(0x7F),
                    key_up(0x7F), key_down(-1), key_up(-1), key_down(0x7E), key_up(0x7E)},
                   {"+ArrowUp", "-ArrowUp"}},
        ScriptCase{"LeftAndRightShift",
                   {flags_changed(0x38, 0x02), flags_changed(0x3C, 0x06), flags_changed(0x38, 0x04),
                    flags_changed(0x3C, 0x00)},
                   {"+ShiftLeft", "+ShiftRight", "-ShiftLeft", "-ShiftRight"}},
        ScriptCase{"FlagsChangeWithUnchangedBit",
                   {flags_changed(0x38, 0x20000 | 0x04), flags_changed(0x38, 0x02),
                    flags_changed(0x38, 0x02 | 0x01), flags_changed(0x38, 0x00),
                    flags_changed(0x38, 0x00)},
                   {"+ShiftLeft", "-ShiftLeft"}},
        ScriptCase{"EachModifierHasItsOwnBit",
                   each_modifier_alone(),
                   {"+MetaRight", "-MetaRight", "+MetaLeft", "-MetaLeft", "+ShiftLeft",
                    "-ShiftLeft", "+AltLeft", "-AltLeft", "+ControlLeft", "-ControlLeft",
                    "+ShiftRight", "-ShiftRight", "+AltRight", "-AltRight", "+ControlRight",
                    "-ControlRight"}},
        ScriptCase{"CapsLockOnAndOff",
                   {flags_changed(0x39, 0x10000), flags_changed(0x39, 0x00)},
                   {"+CapsLock", "-CapsLock", "+CapsLock", "-CapsLock"}},
        ScriptCase{"FnAndOtherCodesChangeNoFlags",
                   {flags_changed(0x3F, 0x800000), flags_changed(0x35, 0xFFFF),
                    flags_changed(200, 0xFFFF), flags_changed(-1, 0xFFFF)},
                   {}},
        ScriptCase{"TapDisabledByTimeoutWhileKeysDown",
                   disabled_while_held(EventType::TapDisabledByTimeout),
                   {"+KeyS", "+ShiftLeft", "-KeyS", "-ShiftLeft", "+KeyA"}},
        ScriptCase{"TapDisabledByUserInputWhileKeysDown",
                   disabled_while_held(EventType::TapDisabledByUserInput),
                   {"+KeyS", "+ShiftLeft", "-KeyS", "-ShiftLeft", "+KeyA"}}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(ListenerStart, EnablesTheTapOnceAndAgainAfterEachDisabledNotice) {
  auto backend = std::make_shared<FakeEventTap>(
      std::vector<ScriptedEvent>{tap_disabled(), tap_disabled(EventType::TapDisabledByUserInput)});
  ASSERT_TRUE(start_listener(backend, [](bool, Key) {}).has_value());
  ASSERT_TRUE(backend->wait_until_run_loop_returns());
  EXPECT_EQ(backend->enable_calls(), (std::vector<bool>{true, true, true}));
}

}  // namespace
}  // namespace velloran
