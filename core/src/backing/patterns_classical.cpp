#include "backing_step.h"

namespace velloran {
namespace {

using ref::T;

constexpr Eighths<NoteRef> HARP_NOTES = {T(48)[0], T(48)[2],      T(48)[1] + 12, T(48)[2],
                                         T(48)[0] + 12, T(48)[2], T(48)[1] + 12, T(48)[2]};
constexpr Eighths<std::int32_t> HARP_VELOCITY = {66, 54, 54, 54, 54, 54, 54, 54};

}  // namespace

// Harp arpeggio over held strings and cello; a violin joins in the second 8 bars of 16.
void classical_step(Step& s) {
  if (s.on_eighth()) s.play(0, s.note(HARP_NOTES[s.eighth()]), HARP_VELOCITY[s.eighth()], 11);
  if (s.pos == 0) {
    for (std::int32_t n : s.T(55)) s.play(1, n, 46, 46);
    s.play(2, s.R(36), 56, 44);
  }
  if (s.bar_bit3()) {
    if (s.pos == 0) s.play(3, s.T(72)[1], 50, 22);
    if (s.pos == 24) s.play(3, s.T(72)[2], 46, 22);
  }
}

}  // namespace velloran
