#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include <velloran/midi.h>
#include <velloran/synth.h>

namespace velloran {

// The presets the song's program changes select, each once, in order of first use.
std::vector<PresetId> song_presets(const MidiSong& song);

// Plays one song once over a synthesizer of its own. Blocks of BLOCK_FRAMES are counted
// from the load of the song; at the start of each block every event whose time has come
// (time <= the block's start) is sent, so an event due inside a block waits for the next
// one. render() may be called with any number of frames; it renders the synthesizer up
// to each block boundary. It neither allocates nor locks.
class Sequencer {
 public:
  // sample_rate must be above 0.
  Sequencer(std::unique_ptr<Synth> synth, std::uint32_t sample_rate);

  // Starts the song from time 0 and resets the synthesizer. Engine mutex held.
  void load(std::shared_ptr<const MidiSong> song);
  // Holds no song any more; leaves the synthesizer as it is.
  void unload();
  // Renders min(left, right) frames; without a song only the synthesizer is rendered.
  // The audio thread, engine mutex held; never allocates.
  void render(std::span<float> left, std::span<float> right);
  // Frames rendered since the load, in seconds (0 without a song); keeps advancing
  // after the last event. At a block boundary this is the block's start time.
  double current_time() const;
  // True when no song is held, or every event of it has been sent and the rendered time
  // has reached the song's length (a closing rest ends with it).
  bool finished() const;

  Synth& synth() { return *synth_; }

 private:
  void send_due_events();
  void send(const MidiEvent& event);

  std::unique_ptr<Synth> synth_;
  double sample_rate_;
  std::shared_ptr<const MidiSong> song_;
  std::size_t next_event_ = 0;
  std::uint64_t frames_ = 0;  // frames rendered since the song was loaded
};

}  // namespace velloran
