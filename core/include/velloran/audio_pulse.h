#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>

#include <velloran/audio_host.h>

namespace velloran {

// The PulseAudio host. The default device is the server's default sink, named
// "pulse:" and the sink's name; without a reachable server there is no default device.
std::shared_ptr<AudioHost> make_pulse_host();

// What the server made of a PulseAudio stream's buffer request.
struct PulseLatency {
  std::uint32_t target_bytes = 0;   // tlength
  std::uint32_t request_bytes = 0;  // minreq
  std::uint64_t latency_us = 0;     // the stream's current total latency
  std::uint64_t underruns = 0;      // times the server found the stream's buffer empty
};

// For a stream built by the PulseAudio host; an error for any other stream.
std::expected<PulseLatency, std::string> pulse_latency(OutputStream& stream);

}  // namespace velloran
