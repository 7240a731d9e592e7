#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include <velloran/midi.h>
#include <velloran/synth.h>

namespace velloran {

// Plays one song once over a synthesizer of its own, sending the events that are due at
// the start of each 64-frame block of the synthesizer.
class Sequencer {
 public:
  Sequencer(std::unique_ptr<Synth> synth, std::uint32_t sample_rate);

  // Starts the song from time 0 and resets the synthesizer.
  void load(std::shared_ptr<const MidiSong> song);
  // Holds no song any more.
  void unload();
  void render(std::span<float> left, std::span<float> right);
  // Seconds since the song started; keeps advancing after the last event.
  double current_time() const;
  // True when no song is held or every event of it has been sent.
  bool finished() const;

  Synth& synth() { return *synth_; }

 private:
  std::unique_ptr<Synth> synth_;
  std::uint32_t sample_rate_;
  std::shared_ptr<const MidiSong> song_;
  std::size_t next_event_ = 0;
  std::uint64_t frames_ = 0;  // frames rendered since the song started
};

}  // namespace velloran
