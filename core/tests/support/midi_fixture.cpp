/*
 * Builds Standard MIDI Files in memory from a list of events. make_smf() writes the header, then
 * gathers each track's events, and track_body() sorts them and turns absolute ticks into delta
 * times. The small byte builders below serve both this path and tests that assemble files by hand,
 * so they check none of their arguments.
 */
#include "midi_fixture.h"

#include <algorithm>

namespace velloran::testing {

namespace {

std::uint8_t byte(int v) { return static_cast<std::uint8_t>(v); }

// The low `n` bytes of `v`, highest first; anything above them is dropped. 500000 in three bytes
// is 07 A1 20.
Bytes be(std::uint32_t v, int n) {
  Bytes out;
  for (int i = n - 1; i >= 0; --i) out.push_back(byte((v >> (8 * i)) & 0xFF));
  return out;
}

Bytes track_body(std::vector<const SmfEvent*> events) {
  // Deltas are unsigned, so the ticks must ascend before subtracting. Events at ticks 480, 0 and
  // 480 come out with deltas 0, 480 and 0.
  std::stable_sort(events.begin(), events.end(),
                   [](const SmfEvent* a, const SmfEvent* b) { return a->tick < b->tick; });
  Bytes body;
  std::uint32_t tick = 0;
  for (const SmfEvent* e : events) {
    const Bytes delta = vlq(e->tick - tick);
    body.insert(body.end(), delta.begin(), delta.end());
    body.insert(body.end(), e->bytes.begin(), e->bytes.end());
    tick = e->tick;
  }
  const Bytes end = join({vlq(0), end_of_track()});
  body.insert(body.end(), end.begin(), end.end());
  return body;
}

}  // namespace

Bytes make_smf(const std::vector<SmfEvent>& events, SmfOptions options) {
  int tracks = options.tracks;
  // A count given in the options is taken as it is: events on tracks beyond it are left out, and
  // tracks without events hold just their end.
  if (tracks < 0) {
    tracks = 1;
    for (const SmfEvent& e : events) tracks = std::max(tracks, e.track + 1);
  }
  Bytes file = header_chunk(options.format, static_cast<std::uint16_t>(tracks),
                            options.division);
  for (int t = 0; t < tracks; ++t) {
    std::vector<const SmfEvent*> mine;
    for (const SmfEvent& e : events) {
      if (e.track == t) mine.push_back(&e);
    }
    const Bytes track = chunk("MTrk", track_body(std::move(mine)));
    file.insert(file.end(), track.begin(), track.end());
  }
  return file;
}

Bytes midi_note_on(int channel, int key, int velocity) {
  // The channel is not masked, so it must be 0 to 15: channel 32 would turn 0x90 into 0xB0, a
  // controller change.
  return {byte(0x90 | channel), byte(key), byte(velocity)};
}
Bytes midi_note_off(int channel, int key) { return {byte(0x80 | channel), byte(key), 0x40}; }
Bytes midi_program(int channel, int program) { return {byte(0xC0 | channel), byte(program)}; }
Bytes midi_cc(int channel, int controller, int value) {
  return {byte(0xB0 | channel), byte(controller), byte(value)};
}

Bytes meta_event(std::uint8_t type, const Bytes& data) {
  return join({{0xFF, type}, vlq(static_cast<std::uint32_t>(data.size())), data});
}
Bytes tempo_event(std::uint32_t micros_per_quarter) {
  return meta_event(0x51, be(micros_per_quarter, 3));
}
Bytes end_of_track() { return meta_event(0x2F, {}); }

Bytes vlq(std::uint32_t value) {
  // Seven bits per byte, built from the last byte forward; all but the last carry the 0x80
  // continuation bit. 480 becomes 83 60, and 0 is a single zero byte.
  Bytes out{byte(value & 0x7F)};
  while (value >>= 7) out.insert(out.begin(), byte(0x80 | (value & 0x7F)));
  return out;
}

Bytes chunk(std::string_view type, const Bytes& data) {
  Bytes out(type.begin(), type.end());
  // The length counts the data alone, without the type and the length field. `type` is written as
  // given, so a valid chunk needs four characters.
  const Bytes length = be(static_cast<std::uint32_t>(data.size()), 4);
  out.insert(out.end(), length.begin(), length.end());
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

Bytes header_chunk(std::uint16_t format, std::uint16_t tracks, std::uint16_t division) {
  return chunk("MThd", join({be(format, 2), be(tracks, 2), be(division, 2)}));
}

Bytes join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

}  // namespace velloran::testing
