/*
 * Stands in for a synthesizer in tests. Calls append one SynthCall each to a shared list in the
 * order they arrive, so a test can compare that list with the sequence it expects; renders join it
 * only on request. Rendering also fills both buffers with a constant and counts frames. The text
 * form of a call exists for readable test output.
 */
#include "recording_synth.h"

#include <algorithm>
#include <ostream>

namespace velloran::testing {

std::string to_string(const SynthCall& call) {
  using K = SynthCall::Kind;
  auto n = [](int v) { return std::to_string(v); };
  switch (call.kind) {
    case K::ChannelMessage:
      return "msg(ch" + n(call.channel) + " cmd" + n(call.a) + " " + n(call.b) + " " + n(call.c) + ")";
    case K::NoteOn:
      return "on(ch" + n(call.channel) + " " + n(call.a) + " v" + n(call.b) + ")";
    case K::NoteOff:
      return "off(ch" + n(call.channel) + " " + n(call.a) + ")";
    case K::ReleaseAll:
      return "release_all";
    case K::Reset:
      return "reset";
    case K::Render:
      return "render(" + n(call.a) + ")";
  }
  // Reached only when kind holds a value outside the enumerators, since every enumerator returns
  // above.
  return "?";
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in SynthCall's namespace.
void PrintTo(const SynthCall& call, std::ostream* os) { *os << to_string(call); }

void RecordingSynth::channel_message(int channel, int command, int data1, int data2) {
  calls.push_back({SynthCall::Kind::ChannelMessage, channel, command, data1, data2});
}

void RecordingSynth::note_on(int channel, int key, int velocity) {
  calls.push_back({SynthCall::Kind::NoteOn, channel, key, velocity, 0});
}

void RecordingSynth::note_off(int channel, int key) {
  calls.push_back({SynthCall::Kind::NoteOff, channel, key, 0, 0});
}

// The fields left out keep their defaults of 0, so the record equals any other bare ReleaseAll.
void RecordingSynth::release_all() { calls.push_back({SynthCall::Kind::ReleaseAll}); }

void RecordingSynth::reset() { calls.push_back({SynthCall::Kind::Reset}); }

void RecordingSynth::render(std::span<float> left, std::span<float> right) {
  std::fill(left.begin(), left.end(), output);
  std::fill(right.begin(), right.end(), output);
  // Counts the left buffer only, and clear() does not reset the total.
  frames_rendered += left.size();
  if (record_renders) {
    calls.push_back({SynthCall::Kind::Render, 0, static_cast<int>(left.size())});
  }
}

std::vector<SynthCall> RecordingSynth::of(SynthCall::Kind kind) const {
  std::vector<SynthCall> out;
  std::copy_if(calls.begin(), calls.end(), std::back_inserter(out),
               [kind](const SynthCall& c) { return c.kind == kind; });
  return out;
}

}  // namespace velloran::testing
