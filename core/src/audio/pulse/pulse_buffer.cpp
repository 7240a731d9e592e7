#include "pulse_buffer.h"

#include <algorithm>
#include <limits>

namespace velloran::pulse {

namespace {

constexpr std::uint32_t SERVER_DEFAULT = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint32_t DEFAULT_PERIOD_FRAMES = 256;
constexpr std::uint32_t DEFAULT_PERIODS = 4;
// Requests of a quarter period keep the short buffer topped up.
constexpr std::uint32_t REQUESTS_PER_PERIOD = 4;

}  // namespace

BufferRequest buffer_request(std::optional<std::uint32_t> frames, const pa_sample_spec& spec) {
  const auto frame = static_cast<std::uint32_t>(pa_frame_size(&spec));
  const std::uint32_t period = frames.value_or(DEFAULT_PERIODS * DEFAULT_PERIOD_FRAMES);
  const std::uint32_t request = frames ? std::max(1u, period / REQUESTS_PER_PERIOD)
                                       : DEFAULT_PERIOD_FRAMES;
  pa_buffer_attr attr{SERVER_DEFAULT, SERVER_DEFAULT, SERVER_DEFAULT, SERVER_DEFAULT,
                      SERVER_DEFAULT};
  // Half a period of slack over the one being played: a target of one period alone ran
  // dry about every few seconds on a quiet machine, this one about once a minute.
  attr.tlength = (frames ? period + period / 2 : period) * frame;
  attr.minreq = request * frame;
  // We follow the default device ourselves, so the server must not move the stream; with
  // latency adjustment the target counts the device's own buffering too.
  const auto flags = static_cast<pa_stream_flags_t>(
      PA_STREAM_START_CORKED | PA_STREAM_DONT_MOVE | PA_STREAM_AUTO_TIMING_UPDATE |
      PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_ADJUST_LATENCY);
  return {attr, flags};
}

}  // namespace velloran::pulse
