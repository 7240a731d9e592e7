/*
 * Maps a sample format to its name, its size in bytes and a typed view of a raw device buffer. The
 * switches cover the same formats, so a new one needs a case in each of them.
 */
#include <velloran/audio_host.h>

namespace velloran {

std::string_view sample_format_name(SampleFormat format) {
  switch (format) {
    case SampleFormat::I16: return "i16";
    case SampleFormat::U16: return "u16";
    case SampleFormat::U8: return "u8";
    case SampleFormat::I32: return "i32";
    case SampleFormat::F32: return "f32";
    case SampleFormat::F64: return "f64";
  }
  return "unknown";
}

DeviceSampleFormat DeviceSampleFormat::of(SampleFormat format) {
  return {format, std::string(sample_format_name(format))};
}

std::size_t sample_size(SampleFormat format) {
  switch (format) {
    case SampleFormat::I16:
    case SampleFormat::U16: return 2;
    case SampleFormat::U8: return 1;
    case SampleFormat::I32:
    case SampleFormat::F32: return 4;
    case SampleFormat::F64: return 8;
  }
  return 1;
}

// `samples` counts single values across all channels, not frames or bytes: 256 stereo I16 frames
// are 512 samples in 1024 bytes. The view does not own the memory, so `data` must outlive it. A
// value outside the enumerators gives an empty view.
SampleBuffer sample_buffer(SampleFormat format, void* data, std::size_t samples) {
  switch (format) {
    case SampleFormat::I16: return std::span(static_cast<std::int16_t*>(data), samples);
    case SampleFormat::U16: return std::span(static_cast<std::uint16_t*>(data), samples);
    case SampleFormat::U8: return std::span(static_cast<std::uint8_t*>(data), samples);
    case SampleFormat::I32: return std::span(static_cast<std::int32_t*>(data), samples);
    case SampleFormat::F32: return std::span(static_cast<float*>(data), samples);
    case SampleFormat::F64: return std::span(static_cast<double*>(data), samples);
  }
  return std::span<std::uint8_t>();
}

}  // namespace velloran
