#pragma once

#include <pulse/pulseaudio.h>

#include <cstdint>
#include <optional>

namespace velloran::pulse {

// What a playback stream asks the server for.
struct BufferRequest {
  pa_buffer_attr attr;
  pa_stream_flags_t flags;
};

// The smallest buffering that plays a period of `frames` frames without running dry, or,
// without a period, a low-latency default of a few periods: never the server's own
// default, which holds two seconds.
BufferRequest buffer_request(std::optional<std::uint32_t> frames, const pa_sample_spec& spec);

}  // namespace velloran::pulse
