/*
 * Plays an endless accompaniment by sending notes to a synth as audio time passes. The constructor
 * sets up the synth's channels for the style; advance then counts frames down and, at each tick,
 * first releases notes that are due and then runs the style's pattern. The pattern calls back
 * through Step into play_note and hit, which sound a note at once and queue its release in
 * pending_offs_. Pitches come from chord_tones, and small velocity changes from the one generator
 * behind draw.
 */
#include <velloran/backing.h>

#include <algorithm>

#include "backing_step.h"
#include "synth/midi_messages.h"
#include "xorshift.h"

namespace velloran {
namespace {

constexpr std::uint64_t TICKS_PER_BEAT = 12;
constexpr std::uint64_t HIT_TICKS = 2;
// The most drums a pattern strikes in one tick (the busiest strike 2).
constexpr std::size_t MAX_HITS_PER_TICK = 8;
// play_note keeps at most one off per channel and note; a hit's off is due HIT_TICKS
// later. Sized once for that bound, so the render thread never grows it.
constexpr std::size_t PENDING_ROOM = 16 * 128 + MAX_HITS_PER_TICK * (HIT_TICKS + 1);

// Indexed by the Style value, so the order here must match the enumeration.
constexpr std::array<PatternStep, STYLE_COUNT> PATTERNS = {
    classical_step, waltz_step, jazz_step, orchestral_step,
    epic_step,      ambient_step, lofi_step, acoustic_step};

bool synth_channel(int channel) { return channel >= 0 && channel < 16; }

}  // namespace

// Jazz gives {0, 32}, {0, 4} and {PERCUSSION_BANK, 32}: equal program numbers in different banks
// are separate presets. Kit 0 is a real kit, as only an unset drum_kit means no drums.
std::vector<PresetId> style_presets(Style style) {
  const StyleTable& table = style_table(style);
  std::vector<PresetId> presets;
  for (const ChannelSetup& c : table.band) presets.push_back({0, c.program});
  if (table.drum_kit) presets.push_back({PERCUSSION_BANK, *table.drum_kit});
  return presets;
}

// The reset comes before the channel setup, which it would otherwise undo. Bank select precedes
// program change because MIDI applies the bank only when a program is chosen. At 48000 Hz and
// tempo 50, a tick lasts 48000 * 60 / 50 / 12 = 4800 samples.
Backing::Backing(Style style, std::uint32_t sample_rate, Synth& synth)
    : style_(style),
      progression_(style_table(style).progression),
      ticks_per_bar_(style_table(style).ticks_per_bar),
      gain_(style_table(style).gain),
      // A rate of 0 would give ticks of no length, and advance would never return.
      samples_per_tick_(static_cast<double>(std::max<std::uint32_t>(sample_rate, 1)) * 60.0 /
                        style_table(style).tempo / static_cast<double>(TICKS_PER_BEAT)) {
  pending_offs_.reserve(PENDING_ROOM);
  const StyleTable& table = style_table(style);
  synth.reset();
  for (const ChannelSetup& c : table.band) {
    const int ch = c.channel;
    synth.channel_message(ch, midi::CONTROL_CHANGE, midi::BANK_SELECT, 0);
    synth.channel_message(ch, midi::PROGRAM_CHANGE, c.program, 0);
    synth.channel_message(ch, midi::CONTROL_CHANGE, midi::VOLUME, c.volume);
    synth.channel_message(ch, midi::CONTROL_CHANGE, midi::PAN, c.pan);
    synth.channel_message(ch, midi::CONTROL_CHANGE, midi::REVERB_SEND, c.reverb);
  }
  if (table.drum_kit) {
    synth.channel_message(midi::DRUM_CHANNEL, midi::PROGRAM_CHANGE, *table.drum_kit, 0);
    synth.channel_message(midi::DRUM_CHANNEL, midi::CONTROL_CHANGE, midi::VOLUME, 96);
    synth.channel_message(midi::DRUM_CHANNEL, midi::CONTROL_CHANGE, midi::REVERB_SEND, 45);
  }
}

std::uint32_t Backing::draw() { return xorshift32(rng_); }

void Backing::advance(std::uint64_t frames, Synth& synth) {
  until_tick_ -= static_cast<double>(frames);
  // The remainder carries over, so fractional tick lengths do not drift. With 100 samples left and
  // 4800 per tick, advancing 256 gives -156, plays one tick and leaves 4644. A block longer than a
  // tick plays several.
  while (until_tick_ <= 0.0) {
    release_due_offs(synth);
    Step step(*this, synth);
    PATTERNS[static_cast<std::size_t>(style_)](step);
    // Step, play_note and hit all read tick_, so it moves on only after the pattern has run.
    tick_ += 1;
    until_tick_ += samples_per_tick_;
  }
}

// Swap-remove: the entry moved into a freed slot is examined next at the same place.
void Backing::release_due_offs(Synth& synth) {
  std::size_t i = 0;
  while (i < pending_offs_.size()) {
    // A copy, since the slot is overwritten before the channel and note are used.
    const PendingOff due = pending_offs_[i];
    if (due.tick > tick_) {
      ++i;
      continue;
    }
    pending_offs_[i] = pending_offs_.back();
    pending_offs_.pop_back();
    if (synth_channel(due.channel)) synth.note_off(due.channel, due.note);
  }
}

// Folds each chord tone into the octave starting at centre, so chords stay in one register
// whatever their root. G major (root 7) at centre 48 yields 55, 59 and 50, stored as 50, 55, 59.
ChordTones Backing::chord_tones(Chord chord, std::int32_t centre) {
  ChordTones tones;
  for (std::int32_t interval : intervals(chord.quality)) {
    std::int32_t pitch_class = (chord.root + interval) % 12;
    // C++ remainders keep the sign, so a negative root needs lifting back into 0 to 11.
    if (pitch_class < 0) pitch_class += 12;
    // Insertion keeps the at most four notes sorted as they come.
    const std::int32_t n = note_at_or_above(centre, pitch_class);
    std::size_t i = tones.count++;
    for (; i > 0 && tones.notes[i - 1] > n; --i) tones.notes[i] = tones.notes[i - 1];
    tones.notes[i] = n;
  }
  return tones;
}

void Backing::play_note(Synth& synth, int channel, int note, int velocity,
                        std::uint64_t ticks) {
  if (note < 0 || note > 127) return;
  // Shifts the velocity by -4 to +4. The floor is 1 because MIDI reads a note-on of velocity 0 as
  // a note-off. A note out of range returned earlier, without using up a draw.
  const std::int64_t humanised = static_cast<std::int64_t>(velocity) + draw() % 9 - 4;
  const auto sent = static_cast<int>(std::clamp<std::int64_t>(humanised, 1, 127));
  auto held = std::find_if(pending_offs_.begin(), pending_offs_.end(), [&](const PendingOff& p) {
    return p.channel == channel && p.note == note;
  });
  // A note still sounding is released and its queued off removed, or that off would cut the new
  // note short: replayed at tick 20 for 12 ticks, it must last to 32 even if the old off was due
  // at 24.
  if (held != pending_offs_.end()) {
    *held = pending_offs_.back();
    pending_offs_.pop_back();
    if (synth_channel(channel)) synth.note_off(channel, note);
  }
  synth.note_on(channel, note, sent);
  pending_offs_.push_back({tick_ + ticks, channel, note});
}

// Adds 0 to 8 to base without clamping, so base must not exceed 119. Unlike play_note it does not
// look for an earlier entry, so quick repeats of a drum queue one off each.
void Backing::hit(Synth& synth, int note, int base) {
  const int velocity = base + static_cast<int>(draw() % 9);
  synth.note_on(midi::DRUM_CHANNEL, note, velocity);
  pending_offs_.push_back({tick_ + HIT_TICKS, midi::DRUM_CHANNEL, note});
}

}  // namespace velloran
