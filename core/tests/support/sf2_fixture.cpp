/*
 * Builds a small SoundFont 2 file in memory and can load it as a bank. One builder synthesizes two
 * samples, fills the nine preset and instrument tables, then nests everything as chunks inside
 * lists inside a RIFF chunk; the public functions only vary its inputs. The tables refer to each
 * other by record index, so records must be appended in matching order, and each table closes with
 * a terminal record.
 */
#include "sf2_fixture.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace velloran::testing {

namespace {

constexpr int SAMPLE_RATE = 44100;
constexpr int SINE_PERIOD = 100;  // frames: 441 Hz
constexpr int SINE_FRAMES = 2000;
constexpr int SINE_LOOP_START = 500;
constexpr int SINE_LOOP_END = 1500;  // ten whole periods, so the loop is seamless
constexpr int NOISE_FRAMES = SAMPLE_RATE / 20;
constexpr int SAMPLE_GAP = 46;  // zero frames the format asks for after each sample

// Generator operators.
constexpr std::uint16_t GEN_INSTRUMENT = 41;
constexpr std::uint16_t GEN_RELEASE_VOL_ENV = 38;
constexpr std::uint16_t GEN_ATTENUATION = 48;
constexpr std::uint16_t GEN_COARSE_TUNE = 51;
constexpr std::uint16_t GEN_SAMPLE_ID = 53;
constexpr std::uint16_t GEN_SAMPLE_MODES = 54;

using Bytes = std::vector<std::uint8_t>;

// Low byte first, as RIFF requires; bits above the lowest 16 are dropped.
void u16(Bytes& b, unsigned v) {
  b.push_back(std::uint8_t(v));
  b.push_back(std::uint8_t(v >> 8));
}
void u32(Bytes& b, std::uint32_t v) {
  u16(b, v & 0xFFFF);
  u16(b, v >> 16);
}
// A fixed-width field: longer text is cut and shorter text is padded with zeros. Text that fills
// the field gets no terminating zero.
void name(Bytes& b, std::string_view text, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) b.push_back(i < text.size() ? static_cast<std::uint8_t>(text[i]) : std::uint8_t{0});
}
// The size field leaves out the pad byte that keeps the next chunk at an even offset: 5 data bytes
// declare size 5 but yield 8 + 5 + 1 = 14 bytes.
Bytes chunk(std::string_view id, const Bytes& data) {
  Bytes b;
  name(b, id, 4);
  u32(b, std::uint32_t(data.size()));
  b.insert(b.end(), data.begin(), data.end());
  if (data.size() % 2) b.push_back(0);
  return b;
}
Bytes list(std::string_view type, std::initializer_list<Bytes> chunks) {
  Bytes data;
  name(data, type, 4);
  for (const Bytes& c : chunks) data.insert(data.end(), c.begin(), c.end());
  return chunk("LIST", data);
}
// Here the padding is part of the data and counts in the chunk size, unlike the pad byte chunk()
// adds.
Bytes zstr(std::string_view text) {
  Bytes b(text.begin(), text.end());
  b.push_back(0);
  if (b.size() % 2) b.push_back(0);
  return b;
}

// Positions in frames from the start of the whole sample data, not of the sample itself; end is
// one past the last frame.
struct SampleSpan {
  std::uint32_t start, end, loop_start, loop_end;
};

struct Pdta {
  Bytes phdr, pbag, pmod, pgen, inst, ibag, imod, igen, shdr;
};

// Each record takes 4 bytes, which is why the bag tables divide a generator table's size by 4 to
// get an index. A negative amount is stored in two's complement.
void gen(Bytes& b, std::uint16_t op, int amount) {
  u16(b, op);
  u16(b, std::uint16_t(std::int16_t(amount)));
}

void modulator_terminal(Bytes& b) { b.insert(b.end(), 10, 0); }

Bytes build(const TestSoundFontOptions& options, const char* form,
            std::string_view skip_chunk) {
  // Sample data: the sine, then the noise, each followed by its zero gap.
  Bytes smpl;
  // Index 0 is the sine and 1 the noise; the sample headers and the sample ID generator rely on
  // this order.
  SampleSpan spans[2];
  auto frame = [&](double value) { u16(smpl, std::uint16_t(std::int16_t(std::lround(value)))); };
  spans[0] = {0, SINE_FRAMES, SINE_LOOP_START, SINE_LOOP_END};
  for (int i = 0; i < SINE_FRAMES; ++i)
    frame(20000.0 * std::sin(2.0 * M_PI * i / SINE_PERIOD));
  for (int i = 0; i < SAMPLE_GAP; ++i) frame(0);
  // Two bytes make a frame, so the noise starts at 2000 + 46 = 2046.
  const auto noise_start = std::uint32_t(smpl.size() / 2);
  spans[1] = {noise_start, noise_start + NOISE_FRAMES, noise_start + 8, noise_start + NOISE_FRAMES - 8};
  // A fixed seed and wrapping unsigned arithmetic give the same noise on every run.
  std::uint32_t seed = 12345;
  for (int i = 0; i < NOISE_FRAMES; ++i) {
    seed = seed * 1103515245u + 12345u;
    // Fifteen bits less 0x4000 give -16384 to 16383, which fits a signed 16-bit frame.
    frame(double(int((seed >> 16) & 0x7FFF) - 0x4000));
  }
  for (int i = 0; i < SAMPLE_GAP; ++i) frame(0);

  Pdta p;
  // Timecents: 1 second is 0 and the default 0.2 seconds rounds to -2786. The logarithm needs
  // release_seconds above 0.
  const int release_tc = int(std::lround(1200.0 * std::log2(options.release_seconds)));
  for (std::size_t i = 0; i < options.presets.size(); ++i) {
    const TestPreset& preset = options.presets[i];
    // One preset zone pointing at the preset's own instrument.
    name(p.phdr, preset.name, 20);
    u16(p.phdr, unsigned(preset.program));
    u16(p.phdr, unsigned(preset.bank));
    u16(p.phdr, unsigned(i));  // preset bag index
    u32(p.phdr, 0);
    u32(p.phdr, 0);
    u32(p.phdr, 0);
    // Taken before this zone's generator is appended, so it points at the zone's first one.
    u16(p.pbag, unsigned(p.pgen.size() / 4));
    u16(p.pbag, 0);
    gen(p.pgen, GEN_INSTRUMENT, int(i));
    // One instrument zone over the preset's sample.
    name(p.inst, preset.name, 20);
    u16(p.inst, unsigned(i));  // instrument bag index
    // Zones differ in length, so the index comes from the table's size. With the default presets
    // the zones hold 3, 5, 4, 3 and 4 generators and start at 0, 3, 8, 12 and 15.
    u16(p.ibag, unsigned(p.igen.size() / 4));
    u16(p.ibag, 0);
    // Zero is the default for both optional generators, so they are left out then.
    if (preset.coarse_tune != 0) gen(p.igen, GEN_COARSE_TUNE, preset.coarse_tune);
    if (preset.attenuation_cb != 0) gen(p.igen, GEN_ATTENUATION, preset.attenuation_cb);
    gen(p.igen, GEN_RELEASE_VOL_ENV, release_tc);
    const bool looped = preset.sample == TestSample::Sine;
    gen(p.igen, GEN_SAMPLE_MODES, looped ? 1 : 0);
    // The sample ID must close an instrument zone; readers ignore generators that follow it.
    gen(p.igen, GEN_SAMPLE_ID, looped ? 0 : 1);
  }
  // Terminal records.
  const auto count = unsigned(options.presets.size());
  // A preset's zones end where the next record's bag index begins, so this record closes the last
  // preset's range.
  name(p.phdr, "EOP", 20);
  u16(p.phdr, 0);
  u16(p.phdr, 0);
  u16(p.phdr, count);
  u32(p.phdr, 0);
  u32(p.phdr, 0);
  u32(p.phdr, 0);
  u16(p.pbag, unsigned(p.pgen.size() / 4));
  u16(p.pbag, 0);
  modulator_terminal(p.pmod);
  gen(p.pgen, 0, 0);
  name(p.inst, "EOI", 20);
  u16(p.inst, count);
  u16(p.ibag, unsigned(p.igen.size() / 4));
  u16(p.ibag, 0);
  modulator_terminal(p.imod);
  gen(p.igen, 0, 0);
  const char* sample_names[] = {"sine", "noise"};
  for (int s = 0; s < 2; ++s) {
    name(p.shdr, sample_names[s], 20);
    u32(p.shdr, spans[s].start);
    u32(p.shdr, spans[s].end);
    u32(p.shdr, spans[s].loop_start);
    u32(p.shdr, spans[s].loop_end);
    u32(p.shdr, SAMPLE_RATE);
    p.shdr.push_back(std::uint8_t(s == 0 ? TEST_SINE_KEY : 60));
    p.shdr.push_back(0);  // pitch correction
    u16(p.shdr, 0);       // sample link
    u16(p.shdr, 1);       // mono
  }
  // Fills one whole 46-byte header: the name, then zeros for every other field.
  name(p.shdr, "EOS", 46);

  // Drops a sub-chunk together with its header. The enclosing sizes are computed afterwards, so
  // they still match the shorter content.
  auto maybe = [&](std::string_view id, const Bytes& data) {
    return id == skip_chunk ? Bytes{} : chunk(id, data);
  };
  Bytes ifil;
  u16(ifil, unsigned(options.version_major));
  u16(ifil, 1);
  Bytes body;
  name(body, form, 4);
  for (const Bytes& part :
       {options.version_last
            ? list("INFO", {maybe("isng", zstr("EMU8000")), maybe("INAM", zstr("Velloran Test")),
                            maybe("ifil", ifil)})
            : list("INFO", {maybe("ifil", ifil), maybe("isng", zstr("EMU8000")),
                            maybe("INAM", zstr("Velloran Test"))}),
        list("sdta", {maybe("smpl", smpl)}),
        list("pdta", {maybe("phdr", p.phdr), maybe("pbag", p.pbag), maybe("pmod", p.pmod),
                      maybe("pgen", p.pgen), maybe("inst", p.inst), maybe("ibag", p.ibag),
                      maybe("imod", p.imod), maybe("igen", p.igen), maybe("shdr", p.shdr)})})
    body.insert(body.end(), part.begin(), part.end());
  return chunk("RIFF", body);
}

}  // namespace

std::vector<TestPreset> default_test_presets() {
  return {
      {"Sine", 0, 0, TestSample::Sine, 0, 0},
      {"Sine Octave", 8, 0, TestSample::Sine, 12, 150},
      {"Sine Fifth", 0, 1, TestSample::Sine, 7, 0},
      {"Noise Kit", 128, 0, TestSample::Noise, 0, 0},
      {"Soft Kit", 128, 16, TestSample::Noise, 0, 300},
  };
}

std::vector<std::uint8_t> make_test_soundfont(const TestSoundFontOptions& options) {
  return build(options, "sfbk", "");
}

std::shared_ptr<const SoundBank> load_test_soundbank(const TestSoundFontOptions& options) {
  auto bank = load_soundfont(make_test_soundfont(options));
  if (!bank) {
    std::fprintf(stderr, "test SoundFont did not load: %s\n", bank.error().c_str());
    std::abort();
  }
  return *bank;
}

std::vector<std::uint8_t> truncated_test_soundfont(std::size_t keep_bytes) {
  Bytes bytes = make_test_soundfont();
  // The minimum keeps resize from growing the file with zeros. The chunk headers keep the sizes of
  // the full file.
  bytes.resize(std::min(keep_bytes, bytes.size()));
  return bytes;
}

// The array type admits four letters and the closing zero, so a literal of another length does not
// compile.
std::vector<std::uint8_t> test_soundfont_with_form(const char (&form)[5]) {
  return build({}, form, "");
}

std::vector<std::uint8_t> test_soundfont_without_chunk(const char (&chunk)[5]) {
  return build({}, "sfbk", chunk);
}

}  // namespace velloran::testing
