// The audio output against a real PulseAudio server with null sinks.
#include <velloran/audio.h>
#include <velloran/audio_pulse.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "eventually.h"
#include "pulse_server.h"
#include "sf2_fixture.h"

namespace velloran {
namespace {

using namespace std::chrono_literals;
using testing::eventually;
using testing::MonitorRecorder;
using testing::NullSink;
using testing::PulseServer;

// Alternating rates, so that every switch rebuilds the engine's synthesizers and no
// earlier note rings into the next sink.
const std::vector<NullSink> FORMAT_SINKS = {
    {"stereo16", "s16le", 2, 48000, "Stereo Sixteen"},
    {"monofloat", "float32le", 1, 44100, "Mono Float"},
    {"quad32", "s32le", 4, 48000, "Quad Thirty-two"},
    {"unsigned8", "u8", 2, 44100, "Unsigned Eight"},
};
const NullSink WIDE_SINK{"wide24", "s24le", 2, 48000, "Wide Twenty-four"};

class AudioPulse : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::vector<NullSink> sinks = FORMAT_SINKS;
    sinks.push_back(WIDE_SINK);
    server = new PulseServer(sinks);
    ASSERT_TRUE(server->start()) << server->log();
  }
  static void TearDownTestSuite() {
    delete server;
    server = nullptr;
  }

  void SetUp() override {
    ASSERT_TRUE(server->start()) << server->log();
    ASSERT_TRUE(server->set_default_sink(FORMAT_SINKS.front().name));
  }

  SharedEngineHandle make_engine() {
    return std::make_shared<SharedEngine>(testing::load_test_soundbank(), 44100);
  }

  // Waits until the output has opened a stream on `sink`.
  static bool follows(const AudioOutput& output, const NullSink& sink,
                      std::chrono::milliseconds limit = 3000ms) {
    return eventually(
        [&] {
          const AudioInfo info = output.info();
          return info.device == sink.description && info.sample_rate == sink.rate &&
                 !info.error;
        },
        limit);
  }

  static PulseServer* server;
};

PulseServer* AudioPulse::server = nullptr;

// RMS of each channel over `duration` of recording that starts now.
std::vector<double> record(MonitorRecorder& recorder, const NullSink& sink,
                           std::chrono::milliseconds duration) {
  const std::size_t from = recorder.size();
  const std::size_t frames = sink.rate * static_cast<std::size_t>(duration.count()) / 1000;
  EXPECT_TRUE(recorder.wait_for(from + frames, duration + 2000ms)) << "monitor stalled";
  std::vector<double> levels;
  for (int k = 0; k < sink.channels; ++k) levels.push_back(recorder.rms(from, from + frames, k));
  return levels;
}

TEST_F(AudioPulse, ATypedNoteReachesSinksOfEveryFormat) {
  auto engine = make_engine();
  AudioOutput output = AudioOutput::start(engine);
  for (const NullSink& sink : FORMAT_SINKS) {
    SCOPED_TRACE(sink.format);
    ASSERT_TRUE(server->set_default_sink(sink.name));
    ASSERT_TRUE(follows(output, sink)) << "device " << output.info().device;
    {
      std::lock_guard lock(engine->mutex);
      EXPECT_EQ(engine->engine.status().sample_rate, sink.rate);
    }
    MonitorRecorder recorder(sink.name, sink.rate, sink.channels);
    ASSERT_TRUE(recorder.wait_for(sink.rate / 20, 3000ms)) << "parec did not record";
    output.wake();
    ASSERT_TRUE(eventually([&] { return output.info().running; }, 1000ms));

    // Playing silence first: a wrong silence value (u8) would show here.
    const auto quiet = record(recorder, sink, 200ms);
    for (double level : quiet) EXPECT_LT(level, 1e-3);

    {
      std::lock_guard lock(engine->mutex);
      ASSERT_TRUE(engine->engine.key_down(Key::KeyA));
    }
    output.wake();
    std::this_thread::sleep_for(50ms);
    const auto note = record(recorder, sink, 300ms);
    {
      std::lock_guard lock(engine->mutex);
      engine->engine.key_up(Key::KeyA);
    }
    EXPECT_GT(note[0], 0.01);
    if (sink.channels >= 2) {
      EXPECT_GT(note[1], 0.01);
    }
    for (int k = 2; k < sink.channels; ++k) EXPECT_LT(note[static_cast<std::size_t>(k)], 1e-6) << "channel " << k;
  }
}

TEST_F(AudioPulse, ReportsAFormatItCannotWrite) {
  ASSERT_TRUE(server->set_default_sink(WIDE_SINK.name));
  AudioOutput output = AudioOutput::start(make_engine());
  EXPECT_TRUE(eventually(
      [&] { return output.info().error == "unsupported sample format i24"; }, 3000ms))
      << output.info().error.value_or("no error");
}

TEST_F(AudioPulse, FollowsTheDefaultSinkWithinAboutASecond) {
  AudioOutput output = AudioOutput::start(make_engine());
  ASSERT_TRUE(follows(output, FORMAT_SINKS[0]));
  ASSERT_TRUE(server->set_default_sink(FORMAT_SINKS[1].name));
  const auto switched = std::chrono::steady_clock::now();
  ASSERT_TRUE(follows(output, FORMAT_SINKS[1]));
  EXPECT_LT(std::chrono::steady_clock::now() - switched, 1500ms);
}

TEST_F(AudioPulse, PausesTheStreamAfterTheIdlePeriod) {
  AudioOutput output = AudioOutput::start(make_engine());
  ASSERT_TRUE(follows(output, FORMAT_SINKS[0]));
  output.wake();
  ASSERT_TRUE(eventually([&] { return output.info().running; }, 1000ms));
  const auto woken = std::chrono::steady_clock::now();
  ASSERT_TRUE(eventually([&] { return !output.info().running; }, 8000ms));
  const auto idle_for = std::chrono::steady_clock::now() - woken;
  EXPECT_GE(idle_for, 4900ms);
  EXPECT_LE(idle_for, 6500ms);
  // Corked: the server asks for no more buffers.
  const std::uint64_t callbacks = output.callbacks();
  EXPECT_GT(callbacks, 0u);
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(output.callbacks(), callbacks);
}

TEST_F(AudioPulse, RecoversWhenTheServerComesBack) {
  auto engine = make_engine();
  AudioOutput output = AudioOutput::start(engine);
  ASSERT_TRUE(follows(output, FORMAT_SINKS[0]));
  {
    // A held key keeps the engine busy throughout.
    std::lock_guard lock(engine->mutex);
    ASSERT_TRUE(engine->engine.key_down(Key::KeyA));
  }
  output.wake();
  ASSERT_TRUE(eventually([&] { return output.info().running; }, 1000ms));

  server->stop();
  ASSERT_TRUE(eventually(
      [&] { return output.info().error == "no audio output device"; }, 5000ms));
  const AudioInfo gone = output.info();
  EXPECT_EQ(gone.device, FORMAT_SINKS[0].description);
  EXPECT_EQ(gone.sample_rate, FORMAT_SINKS[0].rate);
  EXPECT_FALSE(gone.running);

  ASSERT_TRUE(server->start()) << server->log();
  ASSERT_TRUE(follows(output, FORMAT_SINKS[0], 5000ms));
  EXPECT_TRUE(eventually([&] { return output.info().running; }, 5000ms));
  // A null sink that was idle renders its first block of over a second at once, so the
  // next request can take that long, and over three seconds on a loaded machine.
  const std::uint64_t callbacks = output.callbacks();
  EXPECT_TRUE(eventually([&] { return output.callbacks() > callbacks + 10; }, 10000ms));
}

TEST_F(AudioPulse, HostDescribesTheDefaultSink) {
  auto device = make_pulse_host()->default_output_device();
  ASSERT_TRUE(device);
  EXPECT_EQ(device->id(), "pulse:stereo16");
  EXPECT_EQ(device->description(), "Stereo Sixteen");
  auto config = device->default_output_config();
  ASSERT_TRUE(config);
  EXPECT_EQ(config->channels, 2);
  EXPECT_EQ(config->sample_rate, 48000u);
  EXPECT_EQ(config->sample_format, DeviceSampleFormat::of(SampleFormat::I16));
}

TEST_F(AudioPulse, AStreamReportsTheServerGoingAway) {
  auto device = make_pulse_host()->default_output_device();
  ASSERT_TRUE(device);
  std::atomic<bool> failed{false};
  auto stream = device->build_output_stream(
      StreamConfig{2, 48000, 256}, SampleFormat::I16,
      [](SampleBuffer buffer) {
        std::visit([](auto samples) { std::fill(samples.begin(), samples.end(), 0); }, buffer);
      },
      [&](const std::string&) { failed = true; });
  ASSERT_TRUE(stream) << stream.error();
  ASSERT_TRUE((*stream)->play());
  EXPECT_FALSE(failed);
  server->stop();
  EXPECT_TRUE(eventually([&] { return failed.load(); }, 2000ms));
  EXPECT_FALSE((*stream)->play());
}

TEST_F(AudioPulse, RefusesFormatsPulseAudioLacks) {
  auto device = make_pulse_host()->default_output_device();
  ASSERT_TRUE(device);
  for (SampleFormat format : {SampleFormat::U16, SampleFormat::F64}) {
    auto stream = device->build_output_stream(StreamConfig{2, 48000, 256}, format,
                                              [](SampleBuffer) {}, [](const std::string&) {});
    EXPECT_FALSE(stream);
  }
}

TEST_F(AudioPulse, RefusesChannelCountsAndRatesPulseAudioCannotCarry) {
  auto device = make_pulse_host()->default_output_device();
  ASSERT_TRUE(device);
  // 288 channels would wrap to a valid-looking 32 in PulseAudio's 8-bit count.
  for (StreamConfig config : {StreamConfig{0, 48000, 256}, StreamConfig{288, 48000, 256},
                              StreamConfig{2, 0, 256}}) {
    SCOPED_TRACE(::testing::Message() << config.channels << " channels at " << config.sample_rate);
    auto stream = device->build_output_stream(config, SampleFormat::I16, [](SampleBuffer) {},
                                              [](const std::string&) {});
    ASSERT_FALSE(stream);
    EXPECT_EQ(stream.error(), "invalid sample format, rate or channel count");
  }
}

TEST_F(AudioPulse, NoServerMeansNoDevice) {
  auto host = make_pulse_host();
  server->stop();
  EXPECT_EQ(host->default_output_device(), nullptr);
  ASSERT_TRUE(server->start()) << server->log();
  EXPECT_NE(host->default_output_device(), nullptr);
}

}  // namespace
}  // namespace velloran
