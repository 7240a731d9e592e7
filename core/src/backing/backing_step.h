#pragma once

// The vocabulary every style's pattern is written in: the tick being played, its bar
// and chord, T, R, play, hit and draw.

#include <array>
#include <cstdint>

#include <velloran/backing.h>

namespace velloran {

// Lowest note at or above n with pitch class `pitch_class`. n is reduced first, so that
// no centre, however low, overflows the difference.
inline std::int32_t note_at_or_above(std::int32_t n, std::int32_t pitch_class) {
  std::int32_t from = n % 12;
  if (from < 0) from += 12;
  std::int32_t up = (pitch_class - from) % 12;
  return n + (up < 0 ? up + 12 : up);
}

// A note named by a table: a tone of T(centre) or the root R(centre), plus semitones.
struct NoteRef {
  enum class Kind : std::uint8_t { Tone, Root };
  Kind kind;
  std::int32_t centre;
  std::int32_t index;  // tone number, for Kind::Tone
  std::int32_t add;

  constexpr NoteRef operator+(std::int32_t semitones) const {
    return {kind, centre, index, add + semitones};
  }
};

// Table spellings: ref::T(48)[1] + 12, ref::R(40) + 7.
namespace ref {
struct Tones {
  std::int32_t centre;
  constexpr NoteRef operator[](std::int32_t i) const { return {NoteRef::Kind::Tone, centre, i, 0}; }
};
constexpr Tones T(std::int32_t centre) { return {centre}; }
constexpr NoteRef R(std::int32_t from) { return {NoteRef::Kind::Root, from, 0, 0}; }
}  // namespace ref

// Eight entries, one per eighth of a four-beat bar.
template <typename T>
using Eighths = std::array<T, 8>;

// One tick of a Backing's pattern. Every play, hit and draw advances the Backing's one
// generator, so calls must come in the pattern's order.
class Step {
 public:
  Step(Backing& backing, Synth& synth)
      : backing_(backing),
        synth_(synth),
        bar(backing.tick_ / backing.ticks_per_bar_),
        pos(backing.tick_ % backing.ticks_per_bar_),
        chord(backing.progression_[bar % backing.progression_.size()]),
        next_chord(backing.progression_[(bar + 1) % backing.progression_.size()]) {}

  bool on_eighth() const { return pos % 6 == 0; }
  std::uint64_t eighth() const { return pos / 6; }
  std::uint64_t phrase_bar() const { return bar % 8; }
  bool bar_bit3() const { return (bar & 8) != 0; }
  bool odd_bar() const { return bar % 2 == 1; }

  ChordTones T(std::int32_t centre) const { return Backing::chord_tones(chord, centre); }
  std::int32_t R(std::int32_t n) const { return note_at_or_above(n, chord.root); }
  // R for the next bar's chord.
  std::int32_t R_next(std::int32_t n) const { return note_at_or_above(n, next_chord.root); }
  std::int32_t note(NoteRef r) const {
    return (r.kind == NoteRef::Kind::Root ? R(r.centre) : T(r.centre)[static_cast<std::size_t>(r.index)]) + r.add;
  }

  void play(std::int32_t channel, std::int32_t note, std::int32_t velocity, std::uint64_t ticks) {
    backing_.play_note(synth_, channel, note, velocity, ticks);
  }
  void hit(std::int32_t note, std::int32_t base) { backing_.hit(synth_, note, base); }
  std::uint32_t draw() { return backing_.draw(); }
  std::uint32_t& comp_pattern() { return backing_.comp_pattern_; }

 private:
  Backing& backing_;
  Synth& synth_;

 public:
  const std::uint64_t bar;
  const std::uint64_t pos;
  const Chord chord;
  const Chord next_chord;
};

using PatternStep = void (*)(Step&);

void classical_step(Step& s);
void waltz_step(Step& s);
void jazz_step(Step& s);
void orchestral_step(Step& s);
void epic_step(Step& s);
void ambient_step(Step& s);
void lofi_step(Step& s);
void acoustic_step(Step& s);

}  // namespace velloran
