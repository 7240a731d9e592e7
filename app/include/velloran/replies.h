#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <velloran/audio.h>
#include <velloran/engine.h>
#include <velloran/keys.h>
#include <velloran/pieces.h>

namespace velloran {

class Shell;
struct AppState;

// The note a press of each key would sound now, in Key order; keys without a note are
// left out. Fixed room, so that filling it under the engine mutex allocates nothing.
struct KeyNotes {
  struct Entry {
    Key key;
    std::uint8_t note;
  };
  std::array<Entry, KEY_COUNT> entries{};
  std::size_t count = 0;
};

// The reply of "get_state".
struct StateInfo {
  EngineStatus status;
  bool permission = false;
  bool listening = false;
  std::uint64_t key_events = 0;
  AudioInfo audio;
  std::uint64_t audio_callbacks = 0;
  bool autostart = false;
  bool match_key = false;
  bool welcomed = false;
  KeyNotes key_notes;
};

// The reply of "bootstrap": what never changes while the process runs.
struct BootstrapInfo {
  std::string version;
  std::string platform;
  std::vector<PieceInfo> pieces;  // instruments and styles are the constant tables
};

// Engine mutex held by the caller.
void build_key_notes(const Engine& engine, KeyNotes& notes);

// Takes the engine mutex, then the settings mutex, one at a time.
StateInfo get_state(Shell& shell, AppState& state);

BootstrapInfo bootstrap_info(const AppState& state);

// The compact JSON of each reply.
std::string state_json(const StateInfo& info);
std::string bootstrap_json(const BootstrapInfo& info);

}  // namespace velloran
