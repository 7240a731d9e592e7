/*
 * Plays one tick of a swung backing pattern, with random draws deciding some of its notes.
 */
#include "backing_step.h"

namespace velloran {

void lofi_step(Step& s) {
  switch (s.pos) {
    case 0:
      for (std::int32_t n : s.T(53)) s.play(0, n, 50, 22);
      s.play(1, s.R(33), 74, 14);
      s.hit(36, 66);
      break;
    case 12:
      s.hit(37, 52);
      break;
    case 31:
      // The draw decides only the repeated chord; the bass and kick below sound either way.
      if (s.draw() % 100 < 70) {
        for (std::int32_t n : s.T(53)) s.play(0, n, 40, 13);
      }
      s.play(1, s.R(33), 60, 5);
      s.hit(36, 50);
      break;
    case 36: {
      const std::int32_t up = s.draw() % 100 < 50 ? 7 : 12;
      s.play(1, s.R(33) + up, 62, 10);
      s.hit(37, 52);
      break;
    }
    default:
      break;
  }
  // Hi-hat on each beat and on the swung off-beat.
  if (s.pos % 12 == 0) s.hit(42, 30);
  // Tick 7 lies just past the beat's midpoint of 6.
  if (s.pos % 12 == 7) s.hit(42, 18);
}

}  // namespace velloran
