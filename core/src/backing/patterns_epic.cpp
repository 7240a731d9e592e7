/*
 * Plays one tick of a backing pattern that builds over a phrase: a low ostinato, chords and drums
 * run throughout, and further chord hits join from phrase bar 4.
 */
#include "backing_step.h"

namespace velloran {
namespace {

using ref::R;

constexpr Eighths<NoteRef> OSTINATO = {R(33), R(33),     R(33) + 7, R(33),
                                       R(33), R(33) + 7, R(33),     R(33) + 12};
constexpr Eighths<std::int32_t> ACCENT = {86, 66, 66, 86, 66, 66, 86, 66};

}  // namespace

void epic_step(Step& s) {
  const std::uint64_t phrase = s.phrase_bar();
  if (s.on_eighth()) {
    const std::int32_t low = s.note(OSTINATO[s.eighth()]);
    const std::int32_t accent = ACCENT[s.eighth()];
    s.play(0, low, accent, 4);
    // The octave doubling is 10 softer, so accents of 86 and 66 become 76 and 56.
    s.play(0, low + 12, accent - 10, 4);
  }
  if (s.pos == 0) {
    for (std::int32_t n : s.T(57)) s.play(1, n, 52, 47);
    s.play(5, s.R(36), 72, 10);
    s.hit(36, 60);
    if (phrase == 0) {
      s.hit(49, 42);  // crash opens the phrase
    } else if (phrase >= 4) {
      for (std::int32_t n : s.T(48)) s.play(2, n, 60, 30);
    }
    if (s.bar_bit3()) {
      for (std::int32_t n : s.T(60)) s.play(3, n, 48, 47);
    }
  }
  // Answers the chord hit at the start of the same bar, so both use the same phrase test.
  if (phrase >= 4 && s.pos == 36) {
    for (std::int32_t n : s.T(48)) s.play(2, n, 66, 10);
  }
  if (s.pos == 0 || s.pos == 18 || s.pos == 36) s.play(4, 45, 92, 6);
  if (s.pos == 42) s.play(4, 45, 62, 5);
}

}  // namespace velloran
