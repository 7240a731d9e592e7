/*
 * Holds the table of playable instruments and finds them by id. find_instrument hands out pointers
 * into the constant table, which stay valid while the program runs, and the engine keeps one as
 * its current instrument. gain looks the same id up in a second table of loudness factors, so an
 * id changed in one table must be changed in the other.
 */
#include <velloran/instruments.h>

namespace velloran {

// After the group come the bank, the MIDI program counted from zero, the octave shift, the base
// velocity, the shortest sounding time in milliseconds and the reverb send. The cello row thus
// plays program 42 of bank 0 an octave down, at velocity 72 give or take 6, for at least 520 ms.
// An added row needs the array size raised as well. The "piano" row must stay, because the engine
// aborts at construction without it.
const std::array<Instrument, 53> INSTRUMENTS = {{
    {"piano", "Piano", "Keys", 0, 0, 0, 62, 900, 48},
    {"grand_piano", "Grand Piano", "Keys", 0, 0, 0, 86, 1600, 92},
    {"bright_piano", "Bright Piano", "Keys", 0, 1, 0, 68, 900, 55},
    {"piano_strings", "Piano and Strings", "Keys", 11, 1, 0, 64, 1100, 70},
    {"bell_piano", "Bell Piano", "Keys", 12, 0, 0, 62, 1100, 70},
    {"electric_piano", "Electric Piano", "Keys", 0, 4, 0, 66, 900, 55},
    {"honky_tonk", "Honky-Tonk Piano", "Keys", 0, 3, 0, 66, 800, 40},
    {"harpsichord", "Harpsichord", "Keys", 0, 6, 0, 64, 700, 55},
    {"celesta", "Celesta", "Keys", 0, 8, 0, 66, 900, 70},
    {"music_box", "Music Box", "Keys", 0, 10, 0, 68, 1200, 75},
    {"church_organ", "Church Organ", "Organs", 0, 19, 0, 60, 420, 100},
    {"jazz_organ", "Jazz Organ", "Organs", 0, 16, 0, 58, 320, 50},
    {"reed_organ", "Reed Organ", "Organs", 0, 20, 0, 60, 380, 60},
    {"accordion", "Accordion", "Organs", 0, 21, 0, 60, 340, 45},
    {"nylon_guitar", "Nylon Guitar", "Guitars", 0, 24, -1, 72, 1100, 50},
    {"steel_guitar", "Steel Guitar", "Guitars", 0, 25, -1, 70, 1100, 50},
    {"twelve_string", "12-String Guitar", "Guitars", 8, 25, -1, 68, 1200, 55},
    {"jazz_guitar", "Jazz Guitar", "Guitars", 0, 26, -1, 72, 900, 45},
    {"electric_guitar", "Electric Guitar", "Guitars", 0, 27, -1, 70, 900, 50},
    {"ukulele", "Ukulele", "Guitars", 8, 24, 0, 72, 800, 45},
    {"mandolin", "Mandolin", "Guitars", 16, 25, 0, 70, 700, 50},
    {"harp", "Harp", "Guitars", 0, 46, 0, 68, 1400, 80},
    {"strings", "Strings", "Strings", 0, 48, 0, 66, 520, 85},
    {"soft_strings", "Soft Strings", "Strings", 0, 49, 0, 70, 900, 95},
    {"violin", "Violin", "Strings", 0, 40, 0, 68, 450, 75},
    {"cello", "Cello", "Strings", 0, 42, -1, 72, 520, 75},
    {"pizzicato", "Pizzicato Strings", "Strings", 0, 45, 0, 74, 500, 70},
    {"orchestra", "Full Orchestra", "Strings", 12, 48, 0, 64, 600, 90},
    {"choir", "Choir", "Voices", 0, 52, 0, 68, 800, 100},
    {"choir_oohs", "Choir Oohs", "Voices", 0, 53, 0, 70, 800, 95},
    {"synth_voice", "Angel Voices", "Voices", 0, 54, 0, 64, 800, 95},
    {"trumpet", "Trumpet", "Brass", 0, 56, 0, 66, 380, 70},
    {"muted_trumpet", "Muted Trumpet", "Brass", 0, 59, 0, 68, 360, 60},
    {"trombone", "Trombone", "Brass", 0, 57, -1, 68, 420, 70},
    {"french_horn", "French Horn", "Brass", 0, 60, -1, 70, 520, 85},
    {"brass_section", "Brass Section", "Brass", 0, 61, 0, 62, 420, 75},
    {"oboe", "Oboe", "Woodwinds", 0, 68, 0, 66, 420, 75},
    {"clarinet", "Clarinet", "Woodwinds", 0, 71, 0, 68, 420, 70},
    {"flute", "Flute", "Woodwinds", 0, 73, 0, 70, 420, 80},
    {"pan_flute", "Pan Flute", "Woodwinds", 0, 75, 0, 70, 450, 85},
    {"alto_sax", "Alto Sax", "Woodwinds", 0, 65, 0, 66, 400, 60},
    {"tenor_sax", "Tenor Sax", "Woodwinds", 0, 66, -1, 66, 420, 60},
    {"tin_whistle", "Tin Whistle", "Woodwinds", 24, 75, 0, 66, 380, 75},
    {"vibraphone", "Vibraphone", "Mallets and Bells", 0, 11, 0, 68, 1400, 75},
    {"marimba", "Marimba", "Mallets and Bells", 0, 12, 0, 74, 600, 60},
    {"glockenspiel", "Glockenspiel", "Mallets and Bells", 0, 9, 0, 60, 1000, 75},
    {"tubular_bells", "Tubular Bells", "Mallets and Bells", 0, 14, 0, 62, 1800, 90},
    {"kalimba", "Kalimba", "Mallets and Bells", 0, 108, 0, 74, 700, 65},
    {"steel_drums", "Steel Drums", "Mallets and Bells", 0, 114, 0, 68, 600, 60},
    {"warm_pad", "Warm Pad", "Pads", 0, 89, 0, 66, 900, 90},
    {"fantasia", "Fantasia", "Pads", 0, 88, 0, 62, 900, 90},
    {"halo_pad", "Halo Pad", "Pads", 0, 94, 0, 64, 1000, 95},
    {"crystal", "Crystal", "Pads", 0, 98, 0, 62, 1000, 90},
}};

namespace {

struct GainFactor {
  std::string_view id;
  float factor;
};

// Lists only the instruments whose factor is not 1. The factor scales the mixed sound and leaves
// the velocity as it is, so accordion at 2.2 is made louder without being struck harder. An entry
// whose id is not in INSTRUMENTS would simply have no effect.
constexpr GainFactor GAINS[] = {
    {"grand_piano", 0.75f},  {"harpsichord", 1.5f},  {"music_box", 1.6f},
    {"church_organ", 1.4f},  {"jazz_organ", 1.6f},   {"reed_organ", 1.4f},
    {"accordion", 2.2f},     {"steel_guitar", 1.4f}, {"twelve_string", 1.3f},
    {"jazz_guitar", 0.85f},  {"harp", 0.85f},        {"soft_strings", 0.85f},
    {"orchestra", 0.7f},     {"choir_oohs", 0.85f},  {"trumpet", 1.3f},
    {"muted_trumpet", 1.9f}, {"flute", 0.75f},       {"tenor_sax", 1.8f},
    {"vibraphone", 0.85f},   {"marimba", 0.85f},     {"glockenspiel", 1.6f},
    {"fantasia", 0.7f},
};

}  // namespace

// The engine calls this when an instrument is chosen and keeps the result, so the search is not
// repeated for each block.
float Instrument::gain() const {
  for (const GainFactor& g : GAINS) {
    if (g.id == id) return g.factor;
  }
  return 1.0f;
}

// The match is exact, including case. An unknown id gives null, which set_instrument turns into
// false and default_instrument into an abort.
const Instrument* find_instrument(std::string_view id) {
  for (const Instrument& instrument : INSTRUMENTS) {
    if (instrument.id == id) return &instrument;
  }
  return nullptr;
}

}  // namespace velloran
