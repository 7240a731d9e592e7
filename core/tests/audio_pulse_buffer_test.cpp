// What a PulseAudio stream asks the server for, and the underruns it counts, on a real
// server with null sinks.
#include <velloran/audio_host.h>
#include <velloran/audio_pulse.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

#include "eventually.h"
#include "pulse_server.h"

namespace velloran {
namespace {

using namespace std::chrono_literals;
using testing::eventually;
using testing::PulseServer;

constexpr std::uint32_t FRAME_BYTES = 4;  // s16 stereo

class PulseBuffer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server = new PulseServer({{"null44100", "s16le", 2, 44100, "Null"}});
    ASSERT_TRUE(server->start()) << server->log();
  }
  static void TearDownTestSuite() {
    delete server;
    server = nullptr;
  }

  // A playing stream of silence on the default sink; `stall` holds up the first callback
  // after it is set, once, for that long.
  std::unique_ptr<OutputStream> play(std::optional<std::uint32_t> frames) {
    auto device = make_pulse_host()->default_output_device();
    EXPECT_TRUE(device);
    if (!device) return nullptr;
    auto stream = device->build_output_stream(
        StreamConfig{2, 44100, frames}, SampleFormat::I16,
        [this](SampleBuffer buffer) {
          if (stall.exchange(false)) std::this_thread::sleep_for(300ms);
          std::visit([](auto samples) { std::fill(samples.begin(), samples.end(), 0); }, buffer);
        },
        [](const std::string&) {});
    EXPECT_TRUE(stream) << stream.error();
    if (!stream) return nullptr;
    EXPECT_TRUE((*stream)->play());
    return std::move(*stream);
  }

  std::atomic<bool> stall{false};
  static PulseServer* server;
};

PulseServer* PulseBuffer::server = nullptr;

// The fixed buffer keeps no more than one and a half periods ahead; without one, the
// stream takes a few periods of its own, never the server's default of two seconds.
TEST_F(PulseBuffer, AsksForAtMostAFewPeriodsAhead) {
  struct Case {
    std::optional<std::uint32_t> frames;
    std::uint32_t most_frames;
  };
  for (const Case& c : {Case{256, 384}, Case{std::nullopt, 4 * 256}}) {
    SCOPED_TRACE(c.frames ? "256 frames" : "default buffer");
    auto stream = play(c.frames);
    ASSERT_TRUE(stream);
    const auto latency = pulse_latency(*stream);
    ASSERT_TRUE(latency) << latency.error();
    EXPECT_GT(latency->target_bytes, 0u);
    EXPECT_LE(latency->target_bytes, c.most_frames * FRAME_BYTES);
    EXPECT_LT(latency->request_bytes, latency->target_bytes);
  }
}

TEST_F(PulseBuffer, CountsTheUnderrunOfAStalledCallback) {
  auto stream = play(256);
  ASSERT_TRUE(stream);
  std::this_thread::sleep_for(500ms);  // past the null sink's first large block
  const auto before = pulse_latency(*stream);
  ASSERT_TRUE(before) << before.error();
  stall = true;
  EXPECT_TRUE(eventually(
      [&] {
        const auto now = pulse_latency(*stream);
        return now && now->underruns > before->underruns;
      },
      3000ms));
}

}  // namespace
}  // namespace velloran
