#include "backing_step.h"

namespace velloran {

// Bass on one, chords on two and three. Only the lowest three tones are played, so a
// seventh chord loses its seventh.
void waltz_step(Step& s) {
  constexpr std::size_t VOICES = 3;
  if (s.pos == 0) {
    s.play(0, s.R(36), 62, 14);
    const ChordTones pad = s.T(55);
    for (std::size_t i = 0; i < VOICES; ++i) s.play(1, pad[i], 40, 34);
  }
  if (s.pos == 12 || s.pos == 24) {
    const ChordTones chord = s.T(55);
    for (std::size_t i = 0; i < VOICES; ++i) s.play(0, chord[i], 44, 8);
  }
}

}  // namespace velloran
