#include <velloran/audio.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <type_traits>

#include "eventually.h"
#include "fake_audio_host.h"
#include "fake_render_source.h"

namespace velloran {
namespace {

using namespace std::chrono_literals;
using testing::eventually;
using testing::FakeAudioHost;
using testing::FakeDevice;
using testing::FakeStream;
using testing::SteppedClock;

// Starts at 44100 frames a second, so a rate left alone shows.
std::shared_ptr<testing::FakeRenderSource> make_source() {
  auto source = std::make_shared<testing::FakeRenderSource>();
  source->rate = 44100;
  return source;
}

FakeDevice device(std::string id, std::string description, std::uint32_t rate = 48000) {
  FakeDevice d;
  d.id = std::move(id);
  d.description = std::move(description);
  d.config = OutputConfig{2, rate, DeviceSampleFormat::of(SampleFormat::F32)};
  return d;
}

AudioInfo opened(std::string device, std::uint32_t rate, bool running) {
  return AudioInfo{std::move(device), rate, running, std::nullopt};
}

class AudioDeviceThread : public ::testing::Test {
 protected:
  void start() {
    output.emplace(AudioOutput::start(source, host, clock));
    clock->settle();
  }

  void TearDown() override {
    // The thread holds the host and ends once the handle is gone; wait for it.
    std::weak_ptr<FakeAudioHost> alive = host;
    host.reset();
    output.reset();
    eventually([&] { return alive.expired(); }, 2000ms, 1ms);
    EXPECT_TRUE(alive.expired()) << "the device thread did not end";
  }

  // The source has something to play, then nothing any more.
  void press() { source->idle = false; }
  void quiet() { source->idle = true; }

  std::uint32_t source_rate() { return source->rate; }

  std::shared_ptr<FakeAudioHost> host =
      std::make_shared<FakeAudioHost>(device("fake:a", "Speakers"));
  std::shared_ptr<SteppedClock> clock = std::make_shared<SteppedClock>();
  std::shared_ptr<testing::FakeRenderSource> source = make_source();
  std::optional<AudioOutput> output;
};

TEST_F(AudioDeviceThread, InfoIsEmptyBeforeTheFirstPassFinishes) {
  host->hold_queries(true);
  output.emplace(AudioOutput::start(source, host, clock));
  EXPECT_EQ(output->info(), AudioInfo{});
  EXPECT_EQ(output->callbacks(), 0u);
  host->hold_queries(false);
  clock->settle();
  EXPECT_EQ(output->info(), opened("Speakers", 48000, false));
}

TEST_F(AudioDeviceThread, OpensAPausedStreamAndSetsTheSourceRate) {
  start();
  ASSERT_EQ(host->streams().size(), 1u);
  auto stream = host->last_stream();
  EXPECT_FALSE(stream->playing());
  EXPECT_EQ(stream->config.channels, 2);
  EXPECT_EQ(stream->config.sample_rate, 48000u);
  EXPECT_EQ(stream->config.buffer_frames, 256u);
  EXPECT_EQ(stream->format, SampleFormat::F32);
  EXPECT_EQ(source_rate(), 48000u);
  // Idle and never woken: it stays paused pass after pass.
  for (int i = 0; i < 3; ++i) clock->step();
  EXPECT_FALSE(stream->playing());
  EXPECT_EQ(stream->plays(), 0);
  EXPECT_EQ(host->streams().size(), 1u);
}

TEST_F(AudioDeviceThread, NoDeviceThenADeviceAppears) {
  host->set_device(std::nullopt);
  start();
  EXPECT_EQ(output->info(), (AudioInfo{"", 0, false, "no audio output device"}));
  clock->step();
  EXPECT_EQ(output->info().error, "no audio output device");

  host->set_device(device("fake:b", "Headphones", 44100));
  clock->step();
  EXPECT_EQ(output->info(), opened("Headphones", 44100, false));
  EXPECT_EQ(host->streams().size(), 1u);
}

TEST_F(AudioDeviceThread, AWakeOpensANewDeviceAtOnceAndPlaysIt) {
  host->set_device(std::nullopt);
  start();
  const int queries = host->device_queries();
  host->set_device(device("fake:b", "Headphones"));
  output->wake();
  clock->settle();
  EXPECT_EQ(host->device_queries(), queries + 1);
  EXPECT_EQ(output->info(), opened("Headphones", 48000, true));
  EXPECT_TRUE(host->last_stream()->playing());
}

TEST_F(AudioDeviceThread, AWakeWithoutAStreamPlaysNothingButLooksAgain) {
  host->set_device(std::nullopt);
  start();
  const int queries = host->device_queries();
  output->wake();
  clock->settle();
  EXPECT_EQ(host->device_queries(), queries + 1);
  EXPECT_TRUE(host->streams().empty());
  EXPECT_EQ(output->info().error, "no audio output device");
}

TEST_F(AudioDeviceThread, DeviceGoneKeepsNamingTheOldDevice) {
  start();
  auto stream = host->last_stream();
  host->set_device(std::nullopt);
  clock->step();
  EXPECT_TRUE(stream->destroyed());
  EXPECT_EQ(output->info(), (AudioInfo{"Speakers", 48000, false, "no audio output device"}));
}

TEST_F(AudioDeviceThread, DeviceChangeWhilePausedOpensThePausedNewStream) {
  start();
  auto first = host->last_stream();
  host->set_device(device("fake:b", "Headphones", 96000));
  clock->step();
  EXPECT_TRUE(first->destroyed());
  auto second = host->last_stream();
  EXPECT_EQ(second->device_id, "fake:b");
  EXPECT_FALSE(second->playing());
  EXPECT_EQ(output->info(), opened("Headphones", 96000, false));
  EXPECT_EQ(source_rate(), 96000u);
}

TEST_F(AudioDeviceThread, DeviceChangeWhilePlayingStartsTheNewStreamInThatPass) {
  start();
  press();
  clock->step();
  auto first = host->last_stream();
  ASSERT_TRUE(first->playing());
  host->set_device(device("fake:b", "Headphones"));
  clock->step();
  EXPECT_TRUE(first->destroyed());
  EXPECT_TRUE(host->last_stream()->playing());
  EXPECT_EQ(output->info(), opened("Headphones", 48000, true));
}

TEST_F(AudioDeviceThread, StreamErrorRebuildsTheStreamAndSetsTheSourceRateAgain) {
  start();
  auto first = host->last_stream();
  // Same device, new default rate: the stream and the source's rate stay.
  host->set_device(device("fake:a", "Speakers", 44100));
  clock->step();
  EXPECT_FALSE(first->destroyed());
  EXPECT_EQ(source_rate(), 48000u);
  EXPECT_EQ(output->info().sample_rate, 48000u);

  first->raise_error();
  clock->step();
  EXPECT_TRUE(first->destroyed());
  ASSERT_EQ(host->streams().size(), 2u);
  EXPECT_EQ(source_rate(), 44100u);
  EXPECT_EQ(output->info(), opened("Speakers", 44100, false));
  // The error was consumed: the new stream stays.
  clock->step();
  EXPECT_EQ(host->streams().size(), 2u);
}

TEST_F(AudioDeviceThread, AStreamErrorWhilePlayingRestartsTheNewStream) {
  start();
  press();
  clock->step();
  host->last_stream()->raise_error();
  clock->step();
  ASSERT_EQ(host->streams().size(), 2u);
  EXPECT_TRUE(host->last_stream()->playing());
  EXPECT_TRUE(output->info().running);
}

TEST_F(AudioDeviceThread, UnreadableIdentifierCountsAsEmpty) {
  FakeDevice nameless = device("", "Mystery");
  nameless.id = std::unexpected("no uid");
  host->set_device(nameless);
  start();
  auto stream = host->last_stream();
  EXPECT_EQ(output->info(), opened("Mystery", 48000, false));
  // No default device also reads as the empty identifier: the stream is kept.
  host->set_device(std::nullopt);
  clock->step();
  EXPECT_FALSE(stream->destroyed());
  EXPECT_EQ(output->info().error, std::nullopt);
  // Until it reports an error.
  stream->raise_error();
  clock->step();
  EXPECT_TRUE(stream->destroyed());
  EXPECT_EQ(output->info(), (AudioInfo{"Mystery", 48000, false, "no audio output device"}));
}

TEST_F(AudioDeviceThread, DescriptionFallsBackToTheIdentifier) {
  FakeDevice plain = device("fake:plain", "");
  plain.description = std::unexpected("no name");
  host->set_device(plain);
  start();
  EXPECT_EQ(output->info(), opened("fake:plain", 48000, false));
}

TEST_F(AudioDeviceThread, MissingOutputConfigurationIsReported) {
  FakeDevice broken = device("fake:broken", "Broken");
  broken.config = std::unexpected("device busy");
  host->set_device(broken);
  start();
  EXPECT_EQ(output->info(), (AudioInfo{"", 0, false, "no output format: device busy"}));
  EXPECT_TRUE(host->builds().empty());
  EXPECT_EQ(source_rate(), 44100u);
}

TEST_F(AudioDeviceThread, UnsupportedFormatIsReportedAfterSettingTheRate) {
  FakeDevice wide = device("fake:wide", "Wide", 96000);
  wide.config = OutputConfig{2, 96000, DeviceSampleFormat::other("i24")};
  host->set_device(wide);
  start();
  EXPECT_EQ(output->info(), (AudioInfo{"", 0, false, "unsupported sample format i24"}));
  EXPECT_TRUE(host->builds().empty());
  EXPECT_EQ(source_rate(), 96000u);
}

TEST_F(AudioDeviceThread, FallsBackToTheDefaultBufferSize) {
  FakeDevice picky = device("fake:picky", "Picky");
  picky.fixed_buffer_error = "buffer size not supported";
  host->set_device(picky);
  start();
  const auto builds = host->builds();
  ASSERT_EQ(builds.size(), 2u);
  EXPECT_EQ(builds[0].buffer_frames, 256u);
  EXPECT_EQ(builds[1].buffer_frames, std::nullopt);
  EXPECT_EQ(host->last_stream()->config.buffer_frames, std::nullopt);
  EXPECT_EQ(output->info(), opened("Picky", 48000, false));
}

TEST_F(AudioDeviceThread, RecordsTheSecondErrorWhenBothBuildsFail) {
  start();
  FakeDevice dead = device("fake:dead", "Dead");
  dead.fixed_buffer_error = "first";
  dead.default_buffer_error = "second";
  host->set_device(dead);
  clock->step();
  EXPECT_EQ(output->info(),
            (AudioInfo{"Speakers", 48000, false, "could not open audio output: second"}));
  // Tried again, both ways, every pass.
  clock->step();
  EXPECT_EQ(host->builds().size(), 5u);
}

TEST_F(AudioDeviceThread, PausesAtTheFirstPassFiveSecondsAfterIdleFound) {
  start();
  auto stream = host->last_stream();
  output->wake();
  clock->settle();
  ASSERT_TRUE(stream->playing());
  EXPECT_TRUE(output->info().running);
  // The wake's pass found the source idle at t = 0; passes at 0.9 s steps follow.
  for (int i = 1; i <= 5; ++i) {
    clock->step(900ms);
    EXPECT_TRUE(stream->playing()) << "pass at " << i * 900 << " ms";
  }
  clock->step(900ms);  // 5.4 s
  EXPECT_FALSE(stream->playing());
  EXPECT_EQ(output->info(), opened("Speakers", 48000, false));
  EXPECT_EQ(stream->pauses(), 2);  // once when opened, once now
  clock->step();
  EXPECT_EQ(stream->pauses(), 2);
}

TEST_F(AudioDeviceThread, AWakeWhilePausedPlaysFiveMoreSecondsOfIdleness) {
  start();
  auto stream = host->last_stream();
  for (int i = 0; i < 8; ++i) clock->step();  // idle throughout, never played
  output->wake();
  clock->settle();
  ASSERT_TRUE(stream->playing());
  for (int i = 1; i <= 4; ++i) {
    clock->step();
    EXPECT_TRUE(stream->playing()) << i << " s after the wake";
  }
  clock->step();
  EXPECT_FALSE(stream->playing());
}

TEST_F(AudioDeviceThread, ABusyPassStartsTheIdleCountAfresh) {
  start();
  auto stream = host->last_stream();
  press();
  clock->step();  // busy: plays
  ASSERT_TRUE(stream->playing());
  quiet();
  for (int i = 0; i < 4; ++i) clock->step();  // idle found at the first of these
  press();
  clock->step();  // busy again
  quiet();
  for (int i = 0; i < 5; ++i) {
    clock->step();
    EXPECT_TRUE(stream->playing()) << "idle pass " << i;
  }
  clock->step();
  EXPECT_FALSE(stream->playing());
}

TEST_F(AudioDeviceThread, TenWakesStartTheStreamOnce) {
  start();
  auto stream = host->last_stream();
  const int queries = host->device_queries();
  for (int i = 0; i < 10; ++i) output->wake();
  clock->settle();
  EXPECT_EQ(stream->plays(), 1);
  EXPECT_TRUE(output->info().running);
  // At most a stray message sent while the first was being handled adds a pass.
  EXPECT_LE(host->device_queries(), queries + 2);

  // Playing: a wake sends nothing, so no pass runs.
  const int before = host->device_queries();
  output->wake();
  clock->settle();
  EXPECT_EQ(host->device_queries(), before);
  EXPECT_EQ(stream->plays(), 1);
}

TEST_F(AudioDeviceThread, AFailedStartRebuildsTheStreamNextPass) {
  start();
  auto first = host->last_stream();
  first->fail_play(true);
  press();
  clock->step();
  EXPECT_FALSE(first->destroyed());
  EXPECT_FALSE(output->info().running);
  clock->step();
  EXPECT_TRUE(first->destroyed());
  EXPECT_TRUE(host->last_stream()->playing());
}

// A host's stream calls may wait for its audio thread, which renders under the source's
// mutex; so during every such call another thread must be able to take that mutex.
TEST_F(AudioDeviceThread, HoldsNoSourceLockWhileItWorksAStream) {
  auto calls = std::make_shared<std::atomic<int>>(0);
  auto blocked = std::make_shared<std::atomic<int>>(0);
  host->set_call_probe([source = source, calls, blocked] {
    ++*calls;
    auto taken = std::make_shared<std::atomic<bool>>(false);
    std::thread([source, taken] {
      std::lock_guard lock(source->mutex);
      *taken = true;
    }).detach();
    eventually([&] { return taken->load(); }, 500ms, 50us);
    if (!*taken) ++*blocked;
  });
  start();  // build, pause
  auto first = host->last_stream();
  press();
  clock->step();  // play
  quiet();
  for (int i = 0; i < 6; ++i) clock->step();  // pause once idle long enough
  ASSERT_FALSE(first->playing());
  host->set_device(device("fake:b", "Headphones", 44100));
  clock->step();  // destroy, set the rate, build, pause
  output->wake();
  clock->settle();  // play
  auto second = host->last_stream();
  ASSERT_TRUE(second->playing());
  output.reset();  // destroy
  eventually([&] { return second->destroyed(); }, 2000ms, 1ms);
  ASSERT_TRUE(second->destroyed());
  EXPECT_EQ(calls->load(), 9);
  EXPECT_EQ(blocked->load(), 0);
}

bool thread_named(const std::string& name) {
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string line;
    if (std::getline(comm, line) && line == name) return true;
  }
  return false;
}

TEST_F(AudioDeviceThread, RunsOnAThreadNamedAudio) {
  start();
  EXPECT_TRUE(thread_named("audio"));
}

TEST_F(AudioDeviceThread, DestroyingTheOutputEndsTheThreadAndItsStream) {
  start();
  auto stream = host->last_stream();
  output.reset();
  eventually([&] { return stream->destroyed(); }, 2000ms, 1ms);
  EXPECT_TRUE(stream->destroyed());
}

// The engine keeps its rate in its own range (see the engine's source test).
TEST_F(AudioDeviceThread, SampleRateOutsideTheEngineRangeIsReportedAsTheDevices) {
  host->set_device(device("fake:slow", "Slow", 8000));
  start();
  EXPECT_EQ(output->info().sample_rate, 8000u);
  EXPECT_EQ(source_rate(), 8000u);
}

static_assert(!std::is_copy_constructible_v<AudioOutput> && !std::is_copy_assignable_v<AudioOutput>);

TEST_F(AudioDeviceThread, AMovedFromOutputIsSafeToAsk) {
  start();
  AudioOutput moved = std::move(*output);
  output->wake();
  EXPECT_EQ(output->info(), AudioInfo{});
  EXPECT_EQ(output->callbacks(), 0u);
  EXPECT_EQ(moved.info(), opened("Speakers", 48000, false));
  *output = std::move(moved);  // the thread keeps running for the handle moved back
  EXPECT_EQ(output->info(), opened("Speakers", 48000, false));
}

TEST_F(AudioDeviceThread, RenderCallbacksAreCounted) {
  start();
  std::vector<float> samples(512);
  ASSERT_TRUE(host->last_stream()->render(std::span<float>(samples)));
  ASSERT_TRUE(host->last_stream()->render(std::span<float>(samples)));
  EXPECT_EQ(output->callbacks(), 2u);
}

// The real clock: passes about a second apart, and a wake at once.
TEST(AudioDeviceThreadRealTime, FollowsANewDeviceWithinAboutASecond) {
  auto host = std::make_shared<FakeAudioHost>(std::nullopt);
  auto source = make_source();
  std::weak_ptr<FakeAudioHost> alive = host;
  {
    AudioOutput output = AudioOutput::start(source, host, steady_device_clock());
    ASSERT_TRUE(eventually([&] { return output.info().error.has_value(); }, 1000ms));
    host->set_device(device("fake:late", "Late"));
    const auto set = std::chrono::steady_clock::now();
    ASSERT_TRUE(eventually([&] { return output.info().device == "Late"; }, 2500ms));
    EXPECT_LT(std::chrono::steady_clock::now() - set, 1500ms);

    output.wake();
    ASSERT_TRUE(eventually([&] { return output.info().running; }, 500ms));
    EXPECT_TRUE(host->last_stream()->playing());
  }
  host.reset();
  eventually([&] { return alive.expired(); }, 2000ms, 1ms);
  EXPECT_TRUE(alive.expired());
}

}  // namespace
}  // namespace velloran
