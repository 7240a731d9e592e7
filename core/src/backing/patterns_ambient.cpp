#include "backing_step.h"

namespace velloran {
namespace {

constexpr std::array<std::int32_t, 5> PENTATONIC = {0, 2, 4, 7, 9};

}  // namespace

void ambient_step(Step& s) {
  if (s.pos == 0) {
    for (std::int32_t n : s.T(48)) s.play(0, n, 50, 94);
    s.play(3, s.R(28), 46, 88);
    if (s.odd_bar()) {
      s.play(1, s.R(72), 30, 92);
      s.play(1, s.R(72) + 7, 26, 92);
    }
  }
  // A sparse bell from C major pentatonic, whatever the chord; draws in this order.
  if (s.pos % 12 == 0 && s.draw() % 100 <= 21) {
    const std::uint32_t pitch = s.draw();
    const std::uint32_t octave = s.draw();
    const std::uint32_t loudness = s.draw();
    const std::int32_t note = ((octave & 1) == 0 ? 72 : 84) + PENTATONIC[pitch % 5];
    s.play(2, note, 30 + static_cast<std::int32_t>(loudness % 14), 24);
  }
}

}  // namespace velloran
