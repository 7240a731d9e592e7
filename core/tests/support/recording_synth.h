#pragma once

#include <span>
#include <string>
#include <vector>

#include <velloran/synth.h>

namespace velloran::testing {

// One call made on a RecordingSynth.
struct SynthCall {
  enum class Kind { ChannelMessage, NoteOn, NoteOff, ReleaseAll, Reset, Render };
  Kind kind;
  int channel = 0;
  int a = 0;  // command, key or frame count
  int b = 0;  // data 1 or velocity
  int c = 0;  // data 2

  bool operator==(const SynthCall&) const = default;
};

std::string to_string(const SynthCall& call);

// A Synth that records every call and renders a constant value (0 by default).
class RecordingSynth : public Synth {
 public:
  void channel_message(int channel, int command, int data1, int data2) override;
  void note_on(int channel, int key, int velocity) override;
  void note_off(int channel, int key) override;
  void release_all() override;
  void reset() override;
  void render(std::span<float> left, std::span<float> right) override;

  std::vector<SynthCall> calls;
  bool record_renders = false;  // renders are counted, and recorded only when asked
  std::size_t frames_rendered = 0;
  float output = 0.0f;

  // The calls of one kind, in order.
  std::vector<SynthCall> of(SynthCall::Kind kind) const;
  void clear() { calls.clear(); }
};

inline SynthCall cc(int channel, int controller, int value) {
  return {SynthCall::Kind::ChannelMessage, channel, 0xB0, controller, value};
}
inline SynthCall program(int channel, int program) {
  return {SynthCall::Kind::ChannelMessage, channel, 0xC0, program, 0};
}
inline SynthCall on(int channel, int key, int velocity) {
  return {SynthCall::Kind::NoteOn, channel, key, velocity, 0};
}
inline SynthCall off(int channel, int key) {
  return {SynthCall::Kind::NoteOff, channel, key, 0, 0};
}

void PrintTo(const SynthCall& call, std::ostream* os);

}  // namespace velloran::testing
