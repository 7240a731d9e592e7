#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>

namespace velloran {

// The sample formats the audio output can write.
enum class SampleFormat : std::uint8_t { I16, U16, U8, I32, F32, F64 };

// Lower-case short name of a format ("i16", "u16", "u8", "i32", "f32", "f64").
std::string_view sample_format_name(SampleFormat format);

// A device's sample format as the host reports it: one the output can write, or only
// the short name of one it cannot (such as "i24").
struct DeviceSampleFormat {
  std::optional<SampleFormat> format;
  std::string name;

  static DeviceSampleFormat of(SampleFormat format);
  static DeviceSampleFormat other(std::string name) { return {std::nullopt, std::move(name)}; }
  bool operator==(const DeviceSampleFormat&) const = default;
};

// A device's default output configuration.
struct OutputConfig {
  std::uint16_t channels = 0;
  std::uint32_t sample_rate = 0;
  DeviceSampleFormat sample_format;
};

// What a stream is built with. No buffer_frames means the device's default buffer size.
struct StreamConfig {
  std::uint16_t channels = 0;
  std::uint32_t sample_rate = 0;
  std::optional<std::uint32_t> buffer_frames;
};

// An interleaved device buffer, typed in the stream's sample format; the alternatives
// stand in SampleFormat order.
using SampleBuffer = std::variant<std::span<std::int16_t>, std::span<std::uint16_t>,
                                  std::span<std::uint8_t>, std::span<std::int32_t>,
                                  std::span<float>, std::span<double>>;

std::size_t sample_size(SampleFormat format);

// Views `samples` samples at `data` as a buffer of that format.
SampleBuffer sample_buffer(SampleFormat format, void* data, std::size_t samples);

// Runs on the host's audio thread for every buffer the device needs.
using DataCallback = std::move_only_function<void(SampleBuffer)>;
// Runs on any thread when the stream fails; the text only describes the failure.
using ErrorCallback = std::move_only_function<void(const std::string&)>;

// A running or paused output stream. Destroying it stops its callbacks: once the
// destructor has returned, neither callback runs again.
class OutputStream {
 public:
  virtual ~OutputStream() = default;
  virtual std::expected<void, std::string> play() = 0;
  virtual std::expected<void, std::string> pause() = 0;
};

class OutputDevice {
 public:
  virtual ~OutputDevice() = default;
  virtual std::expected<std::string, std::string> id() const = 0;
  virtual std::expected<std::string, std::string> description() const = 0;
  virtual std::expected<OutputConfig, std::string> default_output_config() const = 0;
  // Errors carry the host's display text.
  virtual std::expected<std::unique_ptr<OutputStream>, std::string> build_output_stream(
      const StreamConfig& config, SampleFormat format, DataCallback data,
      ErrorCallback error) = 0;
};

// The system's audio output library, as the audio output uses it.
class AudioHost {
 public:
  virtual ~AudioHost() = default;
  // None when there is no default output device (or no sound server).
  virtual std::shared_ptr<OutputDevice> default_output_device() = 0;
};

}  // namespace velloran
