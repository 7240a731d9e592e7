/*
 * Holds the data that tells the styles apart, with small lookups by name and by chord quality.
 * STYLES, NAMES and STYLE_TABLES list the styles in one order, which Style values index, so a new
 * style needs a row at the same place in each, and in the pattern table that plays them. A row of
 * STYLE_TABLES joins a band, sent to the synth at setup, with a progression, read one chord per
 * bar. Its ticks per bar must be twelve times its beats, as in 36 for 3 and 96 for 8.
 */
#include <velloran/backing.h>

namespace velloran {

// Text for display; lookups by name use NAMES instead.
const std::array<StyleInfo, STYLE_COUNT> STYLES = {{
    {Style::Classical, "Classical", "Harp arpeggios over strings and cello"},
    {Style::Waltz, "Waltz", "Piano in three with a string pad"},
    {Style::Jazz, "Jazz", "Walking bass, ride cymbal, electric piano"},
    {Style::Orchestral, "Orchestral", "Slow strings, horns, harp and timpani"},
    {Style::Epic, "Epic", "Driving low strings, brass, choir and drums"},
    {Style::Ambient, "Ambient", "Slow pads with sparse bells"},
    {Style::Lofi, "Lo-fi", "Mellow keys, soft drums and bass"},
    {Style::Acoustic, "Acoustic", "Fingerpicked guitar with upright bass"},
}};

namespace {

// The spellings style_name returns and style_from_name accepts, so changing one breaks names
// stored or typed elsewhere.
constexpr std::array<std::string_view, STYLE_COUNT> NAMES = {
    "classical", "waltz", "jazz", "orchestral", "epic", "ambient", "lofi", "acoustic"};

// Semitones above the root. Root 7 with DOMINANT7 gives 7, 11, 14 and 17, which chord_tones
// reduces to pitch classes 7, 11, 2 and 5. A chord may have at most four tones, the room
// chord_tones counts on.
constexpr std::array<std::int32_t, 3> MAJOR = {0, 4, 7};
constexpr std::array<std::int32_t, 3> MINOR = {0, 3, 7};
constexpr std::array<std::int32_t, 4> MAJOR7 = {0, 4, 7, 11};
constexpr std::array<std::int32_t, 4> MINOR7 = {0, 3, 7, 10};
constexpr std::array<std::int32_t, 4> DOMINANT7 = {0, 4, 7, 10};

//                                         channel program volume pan reverb
constexpr ChannelSetup CLASSICAL_BAND[] = {{0, 46, 96, 50, 80},
                                           {1, 49, 84, 74, 95},
                                           {2, 42, 88, 60, 80},
                                           {3, 40, 76, 84, 90}};
// The channel numbers are what a style's pattern plays on, so renumbering a row means changing the
// pattern too. Volume, pan and reverb are MIDI controller values from 0 to 127, with pan 64 in the
// centre.
constexpr ChannelSetup WALTZ_BAND[] = {{0, 0, 96, 60, 60},
                                       {1, 49, 78, 72, 95}};
// Drums have no row in a band: their channel is set up apart, from the kit in STYLE_TABLES.
constexpr ChannelSetup JAZZ_BAND[] = {{0, 32, 104, 64, 30},
                                      {1, 4, 82, 50, 55}};
constexpr ChannelSetup ORCHESTRAL_BAND[] = {{0, 49, 96, 54, 100},
                                            {1, 42, 90, 76, 90},
                                            {2, 43, 88, 80, 90},
                                            {3, 46, 84, 40, 90},
                                            {4, 60, 80, 48, 100},
                                            {5, 47, 90, 64, 90}};
// Each channel appears once; a second row for it would overwrite the first one's settings during
// setup.
constexpr ChannelSetup EPIC_BAND[] = {{0, 48, 100, 70, 70},
                                      {1, 49, 84, 54, 100},
                                      {2, 61, 84, 58, 90},
                                      {3, 52, 84, 64, 110},
                                      {4, 116, 100, 64, 80},
                                      {5, 47, 96, 64, 90}};
constexpr ChannelSetup AMBIENT_BAND[] = {{0, 89, 92, 64, 110},
                                         {1, 94, 70, 40, 115},
                                         {2, 11, 80, 86, 110},
                                         {3, 35, 84, 64, 60}};
constexpr ChannelSetup LOFI_BAND[] = {{0, 4, 90, 56, 70},
                                      {1, 33, 100, 64, 25}};
constexpr ChannelSetup ACOUSTIC_BAND[] = {{0, 24, 100, 58, 60},
                                          {1, 32, 92, 66, 35},
                                          {2, 49, 66, 72, 95}};

using enum ChordQuality;
// Roots are pitch classes with C as 0. Step takes the bar number modulo the length, so the list
// repeats without end and must not be empty.
constexpr Chord CLASSICAL_CHORDS[] = {{0, Major}, {7, Major}, {9, Minor}, {4, Minor},
                                      {5, Major}, {0, Major}, {5, Major}, {7, Major}};
// Ends on the chord it starts with, so the repeat gives two bars of C major in a row.
constexpr Chord WALTZ_CHORDS[] = {{0, Major}, {9, Minor}, {2, Minor}, {7, Dominant7},
                                  {0, Major}, {5, Major}, {7, Dominant7}, {0, Major}};
// Sixteen bars of four beats at tempo 112 last about 34 seconds before repeating.
constexpr Chord JAZZ_CHORDS[] = {{2, Minor7}, {7, Dominant7}, {0, Major7}, {9, Minor7},
                                 {2, Minor7}, {7, Dominant7}, {0, Major7}, {0, Major7},
                                 {5, Major7}, {7, Dominant7}, {4, Minor7}, {9, Minor7},
                                 {2, Minor7}, {7, Dominant7}, {0, Major7}, {7, Dominant7}};
// Sixteen entries span two of Step's eight-bar phrases, and bar_bit3 tells the first half from the
// second.
constexpr Chord ORCHESTRAL_CHORDS[] = {{0, Major}, {9, Minor}, {5, Major}, {7, Major},
                                       {0, Major}, {4, Minor}, {5, Major}, {7, Major},
                                       {9, Minor}, {5, Major}, {0, Major}, {7, Major},
                                       {5, Major}, {7, Major}, {0, Major}, {0, Major}};
constexpr Chord EPIC_CHORDS[] = {{9, Minor}, {5, Major}, {0, Major}, {7, Major},
                                 {2, Minor}, {5, Major}, {0, Major}, {7, Major}};
// Eight bars of eight beats at tempo 50 take 76.8 seconds, the slowest harmonic change of all the
// styles.
constexpr Chord AMBIENT_CHORDS[] = {{0, Major7}, {9, Minor7}, {5, Major7}, {0, Major7},
                                    {2, Minor7}, {9, Minor7}, {5, Major7}, {7, Major}};
// The last chord fills two bars, so in the first of them R_next finds the same root as R.
constexpr Chord LOFI_CHORDS[] = {{5, Major7}, {4, Minor7}, {2, Minor7}, {0, Major7},
                                 {5, Major7}, {7, Dominant7}, {9, Minor7}, {9, Minor7}};
constexpr Chord ACOUSTIC_CHORDS[] = {{0, Major}, {7, Major}, {9, Minor}, {5, Major},
                                     {0, Major}, {4, Minor}, {5, Major}, {7, Major}};

}  // namespace

//  tempo  ticks/bar  beats  gain  drum kit      band             progression
const std::array<StyleTable, STYLE_COUNT> STYLE_TABLES = {{
    {66, 48, 4, 1.3f, std::nullopt, CLASSICAL_BAND, CLASSICAL_CHORDS},
    {112, 36, 3, 2.3f, std::nullopt, WALTZ_BAND, WALTZ_CHORDS},
    {112, 48, 4, 0.8f, 32, JAZZ_BAND, JAZZ_CHORDS},
    {58, 48, 4, 1.05f, std::nullopt, ORCHESTRAL_BAND, ORCHESTRAL_CHORDS},
    {96, 48, 4, 0.75f, 48, EPIC_BAND, EPIC_CHORDS},
    {50, 96, 8, 1.5f, std::nullopt, AMBIENT_BAND, AMBIENT_CHORDS},
    {76, 48, 4, 1.6f, 0, LOFI_BAND, LOFI_CHORDS},
    {88, 48, 4, 1.8f, 0, ACOUSTIC_BAND, ACOUSTIC_CHORDS},
}};

// Indexes without a check, so style must be one of the enumerated values.
std::string_view style_name(Style style) { return NAMES[static_cast<std::size_t>(style)]; }

// Matches exactly, including case: "lofi" is found, while "Lofi" and the display name "Lo-fi" give
// nullopt.
std::optional<Style> style_from_name(std::string_view name) {
  for (std::size_t i = 0; i < NAMES.size(); ++i) {
    if (NAMES[i] == name) return static_cast<Style>(i);
  }
  return std::nullopt;
}

// The span views a static array, so it stays valid for the whole run and callers need not copy it.
std::span<const std::int32_t> intervals(ChordQuality quality) {
  switch (quality) {
    case Major: return MAJOR;
    case Minor: return MINOR;
    case Major7: return MAJOR7;
    case Minor7: return MINOR7;
    case Dominant7: return DOMINANT7;
  }
  // Reached only by a value outside the enumeration, which is then treated as a major chord.
  return MAJOR;
}

}  // namespace velloran
