#include <velloran/replies.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include <velloran/app_info.h>
#include <velloran/app_state.h>
#include <velloran/json_forms.h>

#include "fake_shell.h"
#include "test_app.h"

namespace velloran {
namespace {

using Json = nlohmann::ordered_json;
using testing::FakeShell;
using testing::TestApp;

std::vector<std::string> keys_of(const Json& object) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : object.items()) keys.push_back(key);
  return keys;
}

class Replies : public ::testing::Test {
 protected:
  static testing::TestAppOptions held() {
    testing::TestAppOptions o;
    o.hold_device = true;
    return o;
  }

  void engine(auto change) {
    std::lock_guard lock(app.state->engine->mutex);
    change(app.state->engine->engine);
  }

  Json state_reply() { return Json::parse(state_json(get_state(shell, *app.state))); }

  FakeShell shell;
  TestApp app{held()};
};

TEST_F(Replies, KeyNotesFoldIntoTheTwelveTo115Range) {
  engine([](Engine& e) {
    e.set_layout(Layout::Chromatic);
    e.set_transpose(12);
  });
  Json notes = state_reply()["key_notes"];
  EXPECT_EQ(notes["NumpadEqual"], 115);  // 127 + 12, lowered two octaves
  EXPECT_EQ(notes["KeyA"], 72);

  engine([](Engine& e) {
    e.set_layout(Layout::Melodic);
    ASSERT_TRUE(e.set_instrument("nylon_guitar"));  // octave -1
    e.set_transpose(-12);
  });
  notes = state_reply()["key_notes"];
  EXPECT_EQ(notes["ControlLeft"], 12);  // 24 - 12 - 12, raised one octave
}

TEST_F(Replies, EveryKeyHasANoteInEveryLayoutAndTransposition) {
  for (Layout layout : {Layout::Melodic, Layout::Chromatic}) {
    for (int transpose : {-12, 0, 12}) {
      engine([&](Engine& e) {
        e.set_layout(layout);
        e.set_transpose(transpose);
      });
      const Json notes = state_reply()["key_notes"];
      ASSERT_EQ(notes.size(), KEY_COUNT);
      for (const Key key : ALL_KEYS) {
        const auto note = notes.at(std::string(key_code(key))).get<int>();
        EXPECT_GE(note, 12);
        EXPECT_LE(note, 115);
      }
    }
  }
}

TEST_F(Replies, StateOfAFreshEngineAndAnOutputWithoutDevice) {
  const std::string text = state_json(get_state(shell, *app.state));
  const Json reply = Json::parse(text);
  EXPECT_EQ(keys_of(reply),
            (std::vector<std::string>{"status", "permission", "listening", "key_events", "audio",
                                      "audio_callbacks", "autostart", "match_key", "welcomed",
                                      "key_notes"}));
  EXPECT_EQ(reply["status"].dump(),
            R"({"enabled":true,"instrument":"piano","layout":"melodic","transpose":0,)"
            R"("key_volume":0.8,"backing_volume":0.45,"follow_typing":true,"backing_style":null,)"
            R"("piece":null,"piece_position":0.0,"piece_length":0.0,"piece_finished":false,)"
            R"("background_waiting":false,"held_notes":0,"sample_rate":44100,"level":0.0})");
  // The writer's own text, not nlohmann's rewriting of it.
  EXPECT_NE(text.find(R"("key_volume":0.8,"backing_volume":0.45,)"), std::string::npos);
  EXPECT_NE(text.find(R"("level":0.0})"), std::string::npos);
  EXPECT_NE(text.find(R"("audio":{"device":"","sample_rate":0,"running":false,"error":null},)"),
            std::string::npos);
  EXPECT_EQ(text.find(' '), std::string::npos);
}

TEST_F(Replies, StateReadsTheFlagsCountersSettingsAndStartAtLogin) {
  app.state->listening = true;
  app.state->key_events = 7;
  app.state->settings.with([](Settings& s) {
    s.match_key = false;
    s.welcomed = true;
  });
  shell.set_autostart(true);
  shell.tap->granted = false;
  engine([](Engine& e) { e.set_backing(Style::Lofi); });

  Json reply = state_reply();
  EXPECT_EQ(reply["permission"], false);
  EXPECT_EQ(reply["listening"], true);
  EXPECT_EQ(reply["key_events"], 7);
  EXPECT_EQ(reply["autostart"], true);
  EXPECT_EQ(reply["match_key"], false);
  EXPECT_EQ(reply["welcomed"], true);
  EXPECT_EQ(reply["status"]["backing_style"], "lofi");

  shell.fail("autostart_is_enabled", "no session bus");
  shell.tap->granted = true;
  reply = state_reply();
  EXPECT_EQ(reply["autostart"], false);
  EXPECT_EQ(reply["permission"], true);
}

// The permission is the keyboard access, whichever backend listens: under Wayland without
// a readable keyboard X11 listens, and the permission is still missing.
TEST_F(Replies, PermissionIsTheKeyboardAccessNotTheListeners) {
  const struct {
    bool listener;
    bool access;
  } cases[] = {{true, false}, {false, true}, {true, true}, {false, false}};
  shell.access = std::make_shared<testing::ListenAccessTap>();
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "listener " << c.listener << ", access " << c.access);
    shell.tap->granted = c.listener;
    shell.access->granted = c.access;
    EXPECT_EQ(state_reply()["permission"], c.access);
  }
}

TEST_F(Replies, BootstrapCarriesTheTablesAndTheCatalogue) {
  const Json reply = Json::parse(bootstrap_json(bootstrap_info(*app.state)));
  EXPECT_EQ(keys_of(reply),
            (std::vector<std::string>{"version", "platform", "instruments", "styles", "pieces"}));
  EXPECT_EQ(reply["version"], "0.1.0");
  EXPECT_EQ(reply["platform"], platform_name());
  ASSERT_EQ(reply["instruments"].size(), 53u);
  EXPECT_EQ(reply["instruments"][0].dump(),
            R"({"id":"piano","name":"Piano","group":"Keys","bank":0,"program":0,"octave":0,)"
            R"("velocity":62,"min_ms":900,"reverb":48})");
  for (const Json& i : reply["instruments"]) {
    if (i["id"] == "nylon_guitar") {
      EXPECT_EQ(i["octave"], -1);
    }
  }
  ASSERT_EQ(reply["styles"].size(), 8u);
  std::vector<std::string> ids;
  for (const Json& s : reply["styles"]) {
    EXPECT_EQ(keys_of(s), (std::vector<std::string>{"id", "name", "description"}));
    ids.push_back(s["id"]);
  }
  EXPECT_EQ(ids, (std::vector<std::string>{"classical", "waltz", "jazz", "orchestral", "epic",
                                           "ambient", "lofi", "acoustic"}));
  EXPECT_EQ(reply["pieces"], Json::array());
  EXPECT_NE(bootstrap_json(bootstrap_info(*app.state)).find(R"("pieces":[]})"), std::string::npos);
}

TEST(AudioInfoForm, CarriesTheDeviceAndTheError) {
  JsonWriter w;
  write_json(w, AudioInfo{"Speakers \"A\"", 48000, true, "stream lost\n"});
  EXPECT_EQ(w.text(),
            R"({"device":"Speakers \"A\"","sample_rate":48000,"running":true,"error":"stream lost\n"})");
}

TEST(BootstrapReply, ListsTheCatalogueInFileOrder) {
  testing::TestAppOptions o;
  o.pieces = {{"b", "B", "C", "b.mid", 1.0f, 0, "", ""}, {"a", "A", "C", "a.mid", 2.0f, -2, "s", "l"}};
  TestApp app(o);
  const Json pieces = Json::parse(bootstrap_json(bootstrap_info(*app.state)))["pieces"];
  ASSERT_EQ(pieces.size(), 2u);
  EXPECT_EQ(pieces[0]["id"], "b");
  EXPECT_EQ(pieces[1]["transpose"], -2);
}

}  // namespace
}  // namespace velloran
