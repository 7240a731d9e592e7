// The MIDI reader feeding the sequencer, over a synthesizer that checks every call: what
// reaches FluidSynth from any file must be well-formed.
#include <velloran/midi.h>
#include <velloran/sequencer.h>
#include <velloran/synth.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "song_check.h"

namespace {

using velloran::fuzz::check;

class CheckingSynth final : public velloran::Synth {
 public:
  void channel_message(int channel, int command, int data1, int data2) override {
    check_channel(channel);
    check(command >= 0x80 && command <= 0xE0 && command % 0x10 == 0, "a command nibble");
    check(data1 >= 0 && data1 < 128 && data2 >= 0 && data2 < 128, "data bytes of 0 to 127");
    ++calls;
  }
  void note_on(int channel, int key, int velocity) override {
    check_channel(channel);
    check(key >= 0 && key < 128, "a note-on key of 0 to 127");
    check(velocity >= 1 && velocity < 128, "a note-on velocity of 1 to 127");
    ++calls;
  }
  void note_off(int channel, int key) override {
    check_channel(channel);
    check(key >= 0 && key < 128, "a note-off key of 0 to 127");
    ++calls;
  }
  void release_all() override {}
  void reset() override {}
  void render(std::span<float> left, std::span<float> right) override {
    check(left.size() == right.size(), "buffers of one length");
    check(!left.empty() && left.size() <= velloran::BLOCK_FRAMES, "at most one block");
    std::fill(left.begin(), left.end(), 0.0f);
    std::fill(right.begin(), right.end(), 0.0f);
  }

  std::size_t calls = 0;

 private:
  static void check_channel(int channel) { check(channel >= 0 && channel < 16, "a channel"); }
};

// A low rate renders more of a song per block; the cap bounds songs that last for hours.
constexpr std::uint32_t RATE = 8000;
constexpr int MAX_BUFFERS = 1 << 12;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velloran;
  auto song = load_midi({data, size});
  if (!song) return 0;
  fuzz::check_song(**song);

  auto owned = std::make_unique<CheckingSynth>();
  CheckingSynth& synth = *owned;
  Sequencer sequencer(std::move(owned), RATE);
  sequencer.load(*song);
  std::array<float, 333> left{}, right{};  // not a whole number of blocks
  for (int i = 0; i < MAX_BUFFERS && !sequencer.finished(); ++i) sequencer.render(left, right);
  if (sequencer.finished()) {
    check(synth.calls == (*song)->events().size(), "every event sent once");
    check(sequencer.current_time() >= (*song)->length() - 1.0 / RATE,
          "finished no earlier than the song's length");
  }
  return 0;
}
