#include <algorithm>

#include "backing_step.h"

namespace velloran {
namespace {

// The electric piano's rhythm for a bar, picked at its first tick.
struct Comp {
  std::uint32_t pattern;
  std::uint64_t pos;
  std::uint64_t length;
};
constexpr Comp COMPING[] = {
    {0, 0, 10}, {0, 32, 9},  //
    {1, 20, 14},             //
    {2, 0, 30},              //
    {3, 8, 8},  {3, 36, 10},
};

std::int32_t walking_bass(Step& s, std::uint64_t beat) {
  const std::span<const std::int32_t> iv = intervals(s.chord.quality);
  switch (beat) {
    case 1:  // third or fifth
      return s.R(31) + iv[1 + (s.draw() & 1)];
    case 2: {  // fifth or seventh
      const std::size_t k = std::min<std::size_t>(2 + (s.draw() & 1), iv.size() - 1);
      return s.R(31) + iv[k];
    }
    case 3:  // a semitone below or above the next bar's root
      return s.draw() % 100 < 50 ? s.R_next(31) - 1 : s.R_next(31) + 1;
    default:
      return s.R(31);
  }
}

}  // namespace

void jazz_step(Step& s) {
  if (s.pos % 12 == 0) {
    const std::uint64_t beat = s.pos / 12;
    s.play(0, walking_bass(s, beat), 84, 11);
    s.hit(51, beat % 2 == 1 ? 54 : 44);  // ride
  }
  if (s.pos == 20 || s.pos == 44) s.hit(51, 32);
  if (s.pos == 12 || s.pos == 36) s.hit(44, 40);  // pedal hi-hat
  if (s.pos == 8 || s.pos == 32) {
    if (s.draw() % 100 <= 17) s.hit(38, 18);  // ghost snare
  }
  if (s.pos == 0) {
    s.hit(36, 24);
    s.comp_pattern() = s.draw() & 3;
  }
  for (const Comp& c : COMPING) {
    if (c.pattern != s.comp_pattern() || c.pos != s.pos) continue;
    const ChordTones tones = s.T(52);
    for (std::size_t i = 1; i < tones.size(); ++i) s.play(1, tones[i], 46, c.length);
  }
}

}  // namespace velloran
