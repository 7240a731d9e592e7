// What the tests know of each catalogue piece from its score, and the catalogue as shipped.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <velloran/pieces.h>

namespace velloran::testing {

enum class Mode { Major, Minor };

// One run of opening notes: the first note-ons of one MIDI channel (none: of all
// channels), notes struck together listed from the lowest.
struct Opening {
  std::optional<std::uint8_t> channel;
  std::vector<std::uint8_t> notes;
};

struct ScoreFacts {
  const char* id;
  const char* title;
  const char* composer;
  std::int32_t transpose;
  int tonic;  // pitch class, 0 = C
  Mode mode;
  std::vector<Opening> openings;
};

// MIDI channels as abc2midi assigns them: voice 1 (the right hand or melody) plays on
// channel 0, voice 2 (the left hand or bass) on channel 1, voice 3 on channel 2.
constexpr std::uint8_t MELODY = 0;
constexpr std::uint8_t BASS = 1;
constexpr std::uint8_t THIRD_VOICE = 2;

inline const std::vector<ScoreFacts>& score_facts() {
  static const std::vector<ScoreFacts> facts = {
      // E5 D#5 E5 D#5 E5 B4 D5 C5 A4, then the left hand's A2 E3 A3 under it.
      {"fur_elise", "Für Elise", "Ludwig van Beethoven", 0, 9, Mode::Minor,
       {{MELODY, {76, 75, 76, 75, 76, 71, 74, 72, 69}},
        {std::nullopt, {76, 75, 76, 75, 76, 71, 74, 72, 45, 69, 52, 57, 60, 64, 69}}}},
      // Each half bar: C4 E4 G4 C5 E5 G4 C5 E5; then C4 D4 A4 D5 F5 over the same bass.
      {"prelude_in_c", "Prelude in C major", "Johann Sebastian Bach", 0, 0, Mode::Major,
       {{std::nullopt, {60, 64, 67, 72, 76, 67, 72, 76, 60, 64, 67, 72, 76, 67, 72, 76,
                        60, 62, 69, 74, 77, 69, 74, 77}}}},
      // The right hand's descent in thirds: F5 Ab5, Db5 F5, C5 Eb5, Db5 F5, C5 Eb5, Bb4 Db5.
      {"clair_de_lune", "Clair de Lune", "Claude Debussy", 1, 1, Mode::Major,
       {{MELODY, {77, 80, 73, 77, 72, 75, 73, 77, 72, 75, 70, 73}}}},
      // Four bars of G2 under B3 D4 F#4 and D3 under A3 C#4 F#4; the melody
      // F#5 A5 G5 F#5 C#5 B4 C#5 D5 A4 F#4.
      {"gymnopedie_1", "Gymnopédie No. 1", "Erik Satie", 2, 2, Mode::Major,
       {{std::nullopt, {43, 59, 62, 66, 50, 57, 61, 66}},
        {MELODY, {78, 81, 79, 78, 73, 71, 73, 74, 69, 66}}}},
      // The ground bass D3 A2 B2 F#2 G2 D2 G2 A2 alone, then the first violin's
      // F#5 E5 D5 C#5 B4 A4 B4 C#5.
      {"canon_in_d", "Canon in D", "Johann Pachelbel", 2, 2, Mode::Major,
       {{std::nullopt, {50, 45, 47, 42, 43, 38, 43, 45}},
        {MELODY, {78, 76, 74, 73, 71, 69, 71, 73}}}},
      // D5 G4 A4 B4 C5 D5 G4 G4 E5 C5 D5 E5 F#5 G5 G4 G4.
      {"minuet_in_g", "Minuet in G major", "Christian Petzold", -5, 7, Mode::Major,
       {{MELODY, {74, 67, 69, 71, 72, 74, 67, 67, 76, 72, 74, 76, 78, 79, 67, 67}}}},
      // The bass's octaves C#2 C#3, B1 B2; the triplets G#3 C#4 E4 over them for two
      // bars, then A3 C#4 E4 twice and A3 D4 F#4 twice; the melody enters on G#4, dotted,
      // and holds G#4 over the next bar.
      {"moonlight_sonata", "Moonlight Sonata, first movement", "Ludwig van Beethoven", 4, 1,
       Mode::Minor,
       {{BASS, {37, 49, 35, 47}},
        {THIRD_VOICE, {56, 61, 64, 56, 61, 64, 56, 61, 64, 56, 61, 64, 56, 61, 64, 56, 61, 64,
                       56, 61, 64, 56, 61, 64, 57, 61, 64, 57, 61, 64, 57, 62, 66, 57, 62, 66}},
        {MELODY, {68, 68, 68}}}},
      // Bb4, then G5 F5 G5 Eb5 Bb4 G5 C5 C6 over the bass's Eb2.
      {"nocturne_op9_2", "Nocturne in E-flat major, Op. 9 No. 2", "Frédéric Chopin", 3, 3,
       Mode::Major,
       {{MELODY, {70, 79, 77, 79, 75, 70, 79, 72, 84}}, {BASS, {39}}}},
  };
  return facts;
}

// Test names and failure messages show a piece by its id.
inline void PrintTo(const ScoreFacts& facts, std::ostream* out) { *out << facts.id; }

inline std::filesystem::path pieces_dir() { return VELLORAN_PIECES_DIR; }

inline std::vector<std::uint8_t> read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The catalogue staged beside the generated MIDI files, read as the program reads it.
inline std::vector<PieceInfo> catalogue() { return load_pieces(pieces_dir()); }

}  // namespace velloran::testing

namespace velloran {
inline void PrintTo(const PieceInfo& piece, std::ostream* out) { *out << piece.id; }
}  // namespace velloran
