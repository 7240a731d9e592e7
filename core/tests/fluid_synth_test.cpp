#include <velloran/synth.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "sf2_fixture.h"

// FluidSynth allocates with the C library, so its allocator is counted here, on the
// thread that asks for it. Debian builds FluidSynth with OpenMP, and its reverb and chorus
// stage runs in a parallel region for which libgomp allocates and frees a team every
// block; that one cannot be avoided short of turning the effects off, so it is counted
// apart. Sanitizers that bring allocators of their own must keep malloc, or they crash
// before the first test; the count is left to them. GCC names them by macro, clang by
// __has_feature; the undefined-behaviour sanitizer keeps the C library's allocator.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define OWN_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(hwaddress_sanitizer) || \
    __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define OWN_ALLOCATOR 1
#endif
#endif

#ifndef OWN_ALLOCATOR
#define COUNTS_ALLOCATIONS 1
extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);
}

namespace {
thread_local bool counting = false;
thread_local int allocations = 0;
thread_local int openmp_allocations = 0;

[[gnu::noinline]] void counted(void* caller) {
  Dl_info info{};
  if (dladdr(caller, &info) != 0 && info.dli_fname != nullptr &&
      std::strstr(info.dli_fname, "libgomp") != nullptr)
    ++openmp_allocations;
  else
    ++allocations;
}
#define COUNT() \
  if (counting) counted(__builtin_return_address(0))
}  // namespace

extern "C" {
void* malloc(std::size_t size) {
  COUNT();
  return __libc_malloc(size);
}
void* calloc(std::size_t n, std::size_t size) {
  COUNT();
  return __libc_calloc(n, size);
}
void* realloc(void* p, std::size_t size) {
  COUNT();
  return __libc_realloc(p, size);
}
void* memalign(std::size_t alignment, std::size_t size) {
  COUNT();
  return __libc_memalign(alignment, size);
}
void* aligned_alloc(std::size_t alignment, std::size_t size) {
  COUNT();
  return __libc_memalign(alignment, size);
}
int posix_memalign(void** out, std::size_t alignment, std::size_t size) {
  COUNT();
  *out = __libc_memalign(alignment, size);
  return *out ? 0 : ENOMEM;
}
}
#else
namespace {
bool counting = false;
int allocations = 0;
int openmp_allocations = 0;
}  // namespace
#endif

namespace velloran {
namespace {

using namespace velloran::testing;

constexpr std::uint32_t RATE = 44100;

struct Signal {
  std::vector<float> left, right;

  std::size_t size() const { return left.size(); }
  float peak(std::size_t from = 0, std::size_t to = SIZE_MAX) const {
    float p = 0.0f;
    for (std::size_t i = from; i < std::min(to, size()); ++i)
      p = std::max({p, std::fabs(left[i]), std::fabs(right[i])});
    return p;
  }
  double rms(std::size_t from, std::size_t to) const {
    double sum = 0.0;
    to = std::min(to, size());
    for (std::size_t i = from; i < to; ++i) sum += double(left[i]) * left[i];
    return to > from ? std::sqrt(sum / double(to - from)) : 0.0;
  }
  // Rising zero crossings of the left channel per second.
  double frequency(std::uint32_t rate) const {
    int crossings = 0;
    for (std::size_t i = 1; i < size(); ++i)
      if (left[i - 1] < 0.0f && left[i] >= 0.0f) ++crossings;
    return crossings * double(rate) / double(size());
  }
};

// Renders `frames` in 64-frame blocks, as the engine does.
Signal render(Synth& synth, std::size_t frames) {
  Signal s{std::vector<float>(frames, 99.0f), std::vector<float>(frames, 99.0f)};
  for (std::size_t at = 0; at < frames; at += 64) {
    const std::size_t n = std::min<std::size_t>(64, frames - at);
    synth.render(std::span(s.left).subspan(at, n), std::span(s.right).subspan(at, n));
  }
  return s;
}

// Whole 64-frame blocks: FluidSynth keeps the rest of a block for the next call, and
// events take effect at block starts.
std::size_t ms(double milliseconds, std::uint32_t rate = RATE) {
  return (std::size_t(milliseconds * rate / 1000.0) + 63) / 64 * 64;
}

// Effects off on every channel, so that the dry voices alone are measured.
void dry(Synth& synth) {
  for (int channel = 0; channel < 16; ++channel) {
    synth.channel_message(channel, 0xB0, 91, 0);
    synth.channel_message(channel, 0xB0, 93, 0);
  }
}

class FluidSynthTest : public ::testing::Test {
 protected:
  std::shared_ptr<const SoundBank> bank = load_test_soundbank();
  std::unique_ptr<Synth> synth = make_fluid_synth(bank, RATE, 96);

  void SetUp() override { dry(*synth); }
};

TEST_F(FluidSynthTest, IsSilentUntilANoteSoundsAtItsPitch) {
  EXPECT_LT(render(*synth, ms(50)).peak(), 1e-6f);
  synth->note_on(0, TEST_SINE_KEY, 100);
  Signal held = render(*synth, ms(500));
  EXPECT_GT(held.rms(ms(100), ms(500)), 0.01);
  EXPECT_NEAR(held.frequency(RATE), TEST_SINE_HZ, 5.0);
}

TEST_F(FluidSynthTest, NoteOffAndReleaseAllFadeThroughTheRelease) {
  struct Case {
    const char* what;
    void (*end)(Synth&);
    bool two_channels;
  };
  const Case cases[] = {
      {"note_off", [](Synth& s) { s.note_off(0, TEST_SINE_KEY); }, false},
      {"note-off message", [](Synth& s) { s.channel_message(0, 0x80, TEST_SINE_KEY, 64); },
       false},
      {"note-on with velocity 0",
       [](Synth& s) { s.channel_message(0, 0x90, TEST_SINE_KEY, 0); }, false},
      {"release_all", [](Synth& s) { s.release_all(); }, true},
  };
  for (const Case& c : cases) {
    auto s = make_fluid_synth(bank, RATE, 96);
    dry(*s);
    s->channel_message(0, 0x90, TEST_SINE_KEY, 100);
    if (c.two_channels) s->note_on(5, TEST_SINE_KEY + 12, 100);
    const double held = render(*s, ms(300)).rms(ms(200), ms(300));
    c.end(*s);
    Signal after = render(*s, ms(600));
    // Still sounding shortly after, fading, and gone once the 200 ms release is over.
    EXPECT_GT(after.rms(0, ms(20)), held * 0.3) << c.what;
    EXPECT_LT(after.rms(ms(100), ms(120)), after.rms(0, ms(20))) << c.what;
    EXPECT_LT(after.peak(ms(300)), 1e-6f) << c.what;
  }
}

TEST_F(FluidSynthTest, NoteOffLeavesOtherKeysSounding) {
  synth->note_on(0, TEST_SINE_KEY, 100);
  synth->note_on(1, TEST_SINE_KEY, 100);
  render(*synth, ms(100));
  synth->note_off(0, TEST_SINE_KEY);
  EXPECT_GT(render(*synth, ms(500)).rms(ms(400), ms(500)), 0.02);
}

TEST_F(FluidSynthTest, ResetSilencesAtOnceAndRestoresTheInitialPrograms) {
  synth->channel_message(0, 0xC0, 1, 0);  // "Sine Fifth"
  synth->note_on(0, TEST_SINE_KEY, 100);
  synth->note_on(9, 60, 100);
  render(*synth, ms(300));  // past the attack, into the sustain
  synth->reset();
  EXPECT_LT(render(*synth, 64).peak(), 1e-6f);
  dry(*synth);
  synth->note_on(0, TEST_SINE_KEY, 100);
  EXPECT_NEAR(render(*synth, ms(500)).frequency(RATE), TEST_SINE_HZ, 5.0);
}

TEST_F(FluidSynthTest, BankSelectAndProgramChangePickThePreset) {
  struct Case {
    int bank, program;
    double hz;
    const char* what;
  };
  const double fifth = TEST_SINE_HZ * std::pow(2.0, 7.0 / 12.0);
  const Case cases[] = {
      {0, 0, TEST_SINE_HZ, "bank 0 program 0"},
      {8, 0, TEST_SINE_HZ * 2, "variation bank 8"},
      {0, 1, fifth, "program 1"},
      {16, 1, fifth, "a bank the font lacks falls back to bank 0"},
  };
  for (const Case& c : cases) {
    auto s = make_fluid_synth(bank, RATE, 96);
    dry(*s);
    s->channel_message(0, 0xB0, 0, c.bank);
    s->channel_message(0, 0xC0, c.program, 0);
    s->note_on(0, TEST_SINE_KEY, 100);
    EXPECT_NEAR(render(*s, ms(500)).frequency(RATE), c.hz, 6.0) << c.what;
  }
}

TEST_F(FluidSynthTest, PitchBendTakesLeastSignificantBitsFirst) {
  synth->channel_message(0, 0xE0, 0x00, 0x60);  // +1 of the default 2 semitones
  synth->note_on(0, TEST_SINE_KEY, 100);
  EXPECT_NEAR(render(*synth, ms(500)).frequency(RATE), TEST_SINE_HZ * std::pow(2.0, 1.0 / 12.0),
              5.0);
}

TEST_F(FluidSynthTest, ChannelNinePlaysTheDrumKitItsProgramSelects) {
  synth->note_on(9, 60, 100);
  Signal standard = render(*synth, ms(40));
  EXPECT_GT(standard.rms(0, ms(40)), 0.005);
  EXPECT_GT(standard.frequency(RATE), 2000.0);  // noise, not the sine

  struct Case {
    int program;
    double level;  // relative to the standard kit
    const char* what;
  };
  const Case cases[] = {
      {16, 0.25, "the soft kit, 12 dB down"},
      {5, 1.0, "a kit the font lacks falls back to the standard kit"},
  };
  for (const Case& c : cases) {
    auto s = make_fluid_synth(bank, RATE, 96);
    dry(*s);
    s->channel_message(9, 0xC0, c.program, 0);
    s->note_on(9, 60, 100);
    EXPECT_NEAR(render(*s, ms(40)).rms(0, ms(40)) / standard.rms(0, ms(40)), c.level, 0.05)
        << c.what;
  }
}

TEST_F(FluidSynthTest, SynthesizersOfOneBankAreIndependent) {
  auto other = make_fluid_synth(bank, RATE, 64);
  dry(*other);
  synth->note_on(0, TEST_SINE_KEY, 100);
  EXPECT_GT(render(*synth, ms(200)).peak(), 0.01f);
  EXPECT_LT(render(*other, ms(200)).peak(), 1e-6f);

  synth.reset();
  auto later = make_fluid_synth(bank, RATE, 96);
  bank.reset();  // the synthesizers keep it
  for (Synth* s : {other.get(), later.get()}) {
    dry(*s);
    s->note_on(0, TEST_SINE_KEY, 100);
    EXPECT_NEAR(render(*s, ms(500)).frequency(RATE), TEST_SINE_HZ, 5.0);
  }
}

TEST(FluidSynthRate, SoundsTheSamePitchAtEveryRate) {
  auto bank = load_test_soundbank();
  for (std::uint32_t rate : {16000u, 44100u, 96000u, 100000u, 192000u}) {
    auto s = make_fluid_synth(bank, rate, 96);
    dry(*s);
    s->note_on(0, TEST_SINE_KEY, 100);
    Signal out = render(*s, ms(500, rate));
    EXPECT_NEAR(out.frequency(rate), TEST_SINE_HZ, 5.0) << rate;
    EXPECT_GT(out.rms(ms(100, rate), ms(500, rate)), 0.01) << rate;
  }
}

TEST(FluidSynthRate, ARateOfZeroIsRefusedAsAProgrammingError) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto bank = load_test_soundbank();
  EXPECT_DEATH(
      {
        auto s = make_fluid_synth(bank, 0, 96);
        s->note_on(0, TEST_SINE_KEY, 100);
        render(*s, 64);
      },
      "cannot create a FluidSynth synthesizer: rejected sample rate");
}

// A device buffer can end inside a block: calls of any size must continue one stream,
// also where the synthesizer runs at a fraction of the rate and is interpolated.
TEST(FluidSynthRender, CallsOfAnySizeGiveTheSameSignal) {
  auto bank = load_test_soundbank();
  constexpr std::size_t OFF_AT = 128 * 40, FRAMES = 128 * 100;  // whole blocks at any rate
  for (std::uint32_t rate : {44100u, 192000u}) {
    auto rendered = [&](std::vector<std::size_t> sizes) {
      auto s = make_fluid_synth(bank, rate, 96);
      s->note_on(0, TEST_SINE_KEY, 100);
      s->note_on(9, 60, 100);
      Signal out{std::vector<float>(FRAMES), std::vector<float>(FRAMES)};
      for (std::size_t at = 0, k = 0; at < FRAMES; ++k) {
        if (at == OFF_AT) s->note_off(0, TEST_SINE_KEY);
        const std::size_t n = std::min({sizes[k % sizes.size()], FRAMES - at,
                                        at < OFF_AT ? OFF_AT - at : FRAMES});
        s->render(std::span(out.left).subspan(at, n), std::span(out.right).subspan(at, n));
        at += n;
      }
      return out;
    };
    const Signal blocks = rendered({64});
    ASSERT_GT(blocks.peak(), 0.01f) << rate;
    for (const auto& sizes : std::vector<std::vector<std::size_t>>{{1}, {7}, {100}, {333, 5}, {4096}}) {
      const Signal other = rendered(sizes);
      EXPECT_EQ(other.left, blocks.left) << rate << " in calls of " << sizes[0];
      EXPECT_EQ(other.right, blocks.right) << rate << " in calls of " << sizes[0];
    }
  }
}

TEST(FluidSynthRender, AllocatesNothingOnceRunning) {
#ifndef COUNTS_ALLOCATIONS
  GTEST_SKIP() << "allocations are not counted under a sanitizer";
#endif
  auto bank = load_test_soundbank();
  for (std::uint32_t rate : {44100u, 192000u}) {
    auto s = make_fluid_synth(bank, rate, 96);
    for (int i = 0; i < 16; ++i) s->note_on(i % 3, 48 + 2 * i, 100);
    s->note_on(9, 60, 100);
    render(*s, ms(1000, rate));
    // Voices end inside the counted renders: released ones and the drum.
    s->release_all();
    s->note_on(9, 62, 100);
    std::vector<float> left(64), right(64);
    const std::size_t blocks = ms(1000, rate) / 64;
    counting = true;
    for (std::size_t block = 0; block < blocks; ++block) s->render(left, right);
    counting = false;
    EXPECT_EQ(allocations, 0) << rate;
    EXPECT_LE(openmp_allocations, int(blocks)) << rate;
    allocations = openmp_allocations = 0;
  }
}

}  // namespace
}  // namespace velloran
