#include "backing_step.h"

namespace velloran {
namespace {

using ref::T;

constexpr Eighths<NoteRef> HARP_NOTES = {T(60)[0],      T(60)[1],      T(60)[2],
                                         T(60)[0] + 12, T(60)[1] + 12, T(60)[2] + 12,
                                         T(60)[1] + 12, T(60)[0] + 12};

}  // namespace

// An 8-bar phrase: timpani opens it, harp on its even bars from bar 2, horn in its second
// half, and a timpani roll leads into the next phrase.
void orchestral_step(Step& s) {
  const std::uint64_t phrase = s.phrase_bar();
  if (s.pos == 0) {
    const ChordTones strings = s.T(55);
    for (std::int32_t n : strings) s.play(0, n, 60, 47);
    s.play(0, strings[0] + 12, 52, 47);
    s.play(1, s.R(36), 60, 46);
    s.play(2, s.R(24), 58, 46);
    if (phrase == 0) {
      s.play(5, s.R(36), 54, 12);
    } else if (phrase >= 4) {
      s.play(4, strings[2], 54, 44);
    }
  }
  if (phrase >= 2 && s.bar % 2 == 0 && s.on_eighth()) {
    s.play(3, s.note(HARP_NOTES[s.eighth()]), 46, 12);
  }
  if (phrase == 7 && (s.pos == 36 || s.pos == 39 || s.pos == 42 || s.pos == 45)) {
    s.play(5, 43, 2 * static_cast<std::int32_t>(s.pos) - 42, 3);
  }
}

}  // namespace velloran
