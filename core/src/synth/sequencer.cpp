/*
 * Plays a MIDI song through a synthesizer, with frames_ as the clock and next_event_ marking the
 * first event not yet sent. Rendering is cut at multiples of BLOCK_FRAMES, and due events go out
 * just before the block that starts there, so timing does not depend on the caller's buffer sizes.
 * A separate pass over a song's events lists the presets it selects, without playing it.
 */
#include <velloran/sequencer.h>

#include <algorithm>
#include <array>
#include <utility>

#include "midi_messages.h"

namespace velloran {

namespace {

// Event times come from tick arithmetic in seconds; an event meant for a block start can
// land a hair after it and must not slip a whole block.
constexpr double DUE_TOLERANCE_FRAMES = 1e-6;

}  // namespace

std::vector<PresetId> song_presets(const MidiSong& song) {
  std::array<int, 16> banks{};  // every channel starts in bank 0
  std::vector<PresetId> presets;
  for (const MidiEvent& event : song.events()) {
    const int channel = event.status & 0x0F;
    const int command = event.status & 0xF0;
    if (command == midi::CONTROL_CHANGE && event.data1 == midi::BANK_SELECT) {
      banks[std::size_t(channel)] = event.data2;
    } else if (command == midi::PROGRAM_CHANGE) {
      // The percussion channel's kits stay in their bank, whatever the song selects.
      const int bank =
          channel == midi::DRUM_CHANNEL ? PERCUSSION_BANK : banks[std::size_t(channel)];
      const PresetId id{bank, event.data1};
      // Keeps the order of first use and drops repeats; a bank select with no program change after
      // it adds nothing.
      if (std::find(presets.begin(), presets.end(), id) == presets.end()) presets.push_back(id);
    }
  }
  return presets;
}

// A rate of 0 becomes 1, so current_time never divides by zero.
Sequencer::Sequencer(std::unique_ptr<Synth> synth, std::uint32_t sample_rate)
    : synth_(std::move(synth)), sample_rate_(std::max<std::uint32_t>(sample_rate, 1)) {}

void Sequencer::load(std::shared_ptr<const MidiSong> song) {
  song_ = std::move(song);
  next_event_ = 0;
  frames_ = 0;
  synth_->reset();
}

// The synthesizer is not reset here, so render still draws sound from it with no song loaded.
void Sequencer::unload() {
  song_.reset();
  next_event_ = 0;
  frames_ = 0;
}

void Sequencer::render(std::span<float> left, std::span<float> right) {
  const std::size_t n = std::min(left.size(), right.size());
  std::size_t done = 0;
  while (done < n) {
    const std::size_t into_block = frames_ % BLOCK_FRAMES;
    if (into_block == 0) send_due_events();
    // Stops at the next block boundary: with blocks of 64, 100 frames asked for at frame 50 are
    // rendered as 14, 64 and 22.
    const std::size_t b = std::min(n - done, BLOCK_FRAMES - into_block);
    synth_->render(left.subspan(done, b), right.subspan(done, b));
    done += b;
    frames_ += b;
  }
}

double Sequencer::current_time() const {
  return song_ ? static_cast<double>(frames_) / sample_rate_ : 0.0;
}

bool Sequencer::finished() const {
  if (!song_) return true;
  return next_event_ >= song_->events().size() &&
         static_cast<double>(frames_) + DUE_TOLERANCE_FRAMES >= song_->length() * sample_rate_;
}

void Sequencer::send_due_events() {
  if (!song_) return;
  const auto events = song_->events();
  const double now = static_cast<double>(frames_) + DUE_TOLERANCE_FRAMES;
  // Stops at the first event not yet due, so events must be in time order.
  while (next_event_ < events.size() && events[next_event_].time * sample_rate_ <= now) {
    send(events[next_event_]);
    ++next_event_;
  }
}

void Sequencer::send(const MidiEvent& event) {
  const int channel = event.status & 0x0F;
  const int command = event.status & 0xF0;
  // Tested before NOTE_ON, so that status 0x93 with data 60 and 0 becomes note_off(3, 60).
  if (midi::ends_note(command, event.data2)) {
    synth_->note_off(channel, event.data1);
  } else if (command == midi::NOTE_ON) {
    synth_->note_on(channel, event.data1, event.data2);
  } else {
    synth_->channel_message(channel, command, event.data1, event.data2);
  }
}

}  // namespace velloran
