/*
 * Plays one tick of a backing pattern: a picked chord line and shaker on the eighths, bass notes
 * at ticks 0 and 24, and, in bars where bar_bit3 holds, a soft chord left to ring.
 */
#include "backing_step.h"

namespace velloran {
namespace {

using ref::R;
using ref::T;

constexpr Eighths<NoteRef> PICKING = {R(40),     T(55)[0], T(55)[1], T(55)[2],
                                      R(40) + 7, T(55)[0], T(55)[1], T(55)[2]};
constexpr Eighths<std::int32_t> PICKING_VELOCITY = {70, 54, 56, 52, 62, 54, 56, 52};

}  // namespace

void acoustic_step(Step& s) {
  if (s.on_eighth()) {
    const std::uint64_t e = s.eighth();
    s.play(0, s.note(PICKING[e]), PICKING_VELOCITY[e], 14);
    s.hit(70, e % 2 == 0 ? 12 : 22);  // shaker
  }
  if (s.pos == 0) s.play(1, s.R(31), 60, 22);
  if (s.pos == 24) s.play(1, s.R(31) + 7, 52, 20);
  if (s.bar_bit3() && s.pos == 0) {
    for (std::int32_t n : s.T(60)) s.play(2, n, 34, 46);
  }
}

}  // namespace velloran
