/*
 * Turns the sound server's default sink into an output device and the server's answers into plain
 * values. Host keeps one Loop and one Context; a Device shares that Context and passes it on to
 * the Stream it opens. Server queries follow one path: take the loop lock, start an operation
 * whose callback fills a local variable, let Context::finish wait for it, then read the variable.
 * These calls therefore must not come from the loop thread, where the wait could never end.
 */
#include <velloran/audio_pulse.h>

#include <optional>

#include "pulse_loop.h"
#include "pulse_stream.h"

namespace velloran {

namespace pulse {

namespace {

// Holds copies, because libpulse's own pa_sink_info is valid only while its callback runs.
struct SinkInfo {
  std::string description;
  pa_sample_spec spec{};
};

constexpr bool BIG_ENDIAN_MACHINE = PA_SAMPLE_S16NE == PA_SAMPLE_S16BE;

// Formats in the machine's byte order keep the short name alone; the others say their order.
DeviceSampleFormat device_format(pa_sample_format_t format) {
  // On a little-endian machine S16NE is S16LE and S16RE is S16BE, so a big-endian 16-bit sink
  // comes out as i16be.
  const char* foreign = BIG_ENDIAN_MACHINE ? "le" : "be";
  switch (format) {
    case PA_SAMPLE_U8: return DeviceSampleFormat::of(SampleFormat::U8);
    case PA_SAMPLE_S16NE: return DeviceSampleFormat::of(SampleFormat::I16);
    case PA_SAMPLE_S32NE: return DeviceSampleFormat::of(SampleFormat::I32);
    case PA_SAMPLE_FLOAT32NE: return DeviceSampleFormat::of(SampleFormat::F32);
    case PA_SAMPLE_ALAW: return DeviceSampleFormat::other("alaw");
    case PA_SAMPLE_ULAW: return DeviceSampleFormat::other("ulaw");
    case PA_SAMPLE_S24NE: return DeviceSampleFormat::other("i24");
    case PA_SAMPLE_S24_32NE: return DeviceSampleFormat::other("i24in32");
    case PA_SAMPLE_S16RE: return DeviceSampleFormat::other(std::string("i16") + foreign);
    case PA_SAMPLE_S32RE: return DeviceSampleFormat::other(std::string("i32") + foreign);
    case PA_SAMPLE_FLOAT32RE: return DeviceSampleFormat::other(std::string("f32") + foreign);
    case PA_SAMPLE_S24RE: return DeviceSampleFormat::other(std::string("i24") + foreign);
    case PA_SAMPLE_S24_32RE: return DeviceSampleFormat::other(std::string("i24in32") + foreign);
    default: break;
  }
  return DeviceSampleFormat::other("invalid");
}

// Keeps only the sink's name: each question looks the sink up again, so one that has vanished
// since gives an error instead of stale data.
class Device : public OutputDevice {
 public:
  Device(std::shared_ptr<Context> context, std::string sink)
      : context_(std::move(context)), sink_(std::move(sink)) {}

  std::expected<std::string, std::string> id() const override { return "pulse:" + sink_; }

  std::expected<std::string, std::string> description() const override {
    auto info = sink_info();
    if (!info) return std::unexpected(info.error());
    if (info->description.empty()) return std::unexpected("the sink has no description");
    return info->description;
  }

  std::expected<OutputConfig, std::string> default_output_config() const override {
    auto info = sink_info();
    if (!info) return std::unexpected(info.error());
    return OutputConfig{info->spec.channels, info->spec.rate, device_format(info->spec.format)};
  }

  // The stream takes its own reference to the connection, so it may outlive this device.
  std::expected<std::unique_ptr<OutputStream>, std::string> build_output_stream(
      const StreamConfig& config, SampleFormat format, DataCallback data,
      ErrorCallback error) override {
    auto stream =
        Stream::open(context_, sink_, config, format, std::move(data), std::move(error));
    if (!stream) return std::unexpected(stream.error());
    return std::move(*stream);
  }

 private:
  std::expected<SinkInfo, std::string> sink_info() const {
    struct Query {
      std::optional<SinkInfo> info;
    } query;
    Lock lock(*context_->loop());
    if (!context_->ready()) return std::unexpected("connection to the sound server lost");
    // query can live on the stack because finish returns only once the operation is done or
    // cancelled, and after that the callback no longer writes to it.
    context_->finish(pa_context_get_sink_info_by_name(
        context_->get(), sink_.c_str(),
        [](pa_context*, const pa_sink_info* sink, int, void* raw) {
          // libpulse calls once more with a null sink to end the list; without this test that call
          // would read through null after the answer is stored.
          if (!sink) return;
          static_cast<Query*>(raw)->info =
              SinkInfo{sink->description ? sink->description : "", sink->sample_spec};
        },
        &query));
    if (!query.info) return std::unexpected("no sink named " + sink_);
    return *query.info;
  }

  std::shared_ptr<Context> context_;
  std::string sink_;
};

class Host : public AudioHost {
 public:
  Host() : loop_(std::make_shared<Loop>()) {}

  std::shared_ptr<OutputDevice> default_output_device() override {
    // connect and finish both wait, which needs the lock held exactly once, so the caller must not
    // hold it already.
    Lock lock(*loop_);
    // A connection that failed (the server went away) is replaced by a fresh one.
    if (!context_ || !context_->ready()) {
      // Devices and streams made earlier keep their own reference to the failed connection. If
      // connect fails too, context_ stays null and the next call tries again.
      context_.reset();
      context_ = Context::connect(loop_);
      if (!context_) return nullptr;
    }
    std::optional<std::string> sink;
    context_->finish(pa_context_get_server_info(
        context_->get(),
        [](pa_context*, const pa_server_info* server, void* raw) {
          // A missing or empty name leaves sink unset, which ends as a null device below.
          if (server && server->default_sink_name && *server->default_sink_name) {
            *static_cast<std::optional<std::string>*>(raw) = server->default_sink_name;
          }
        },
        &sink));
    if (!sink) return nullptr;
    return std::make_shared<Device>(context_, std::move(*sink));
  }

 private:
  std::shared_ptr<Loop> loop_;
  std::shared_ptr<Context> context_;
};

}  // namespace

}  // namespace pulse

// Throws std::runtime_error when the loop cannot be created or started; an absent server shows
// only later, as a null default device.
std::shared_ptr<AudioHost> make_pulse_host() { return std::make_shared<pulse::Host>(); }

std::expected<PulseLatency, std::string> pulse_latency(OutputStream& stream) {
  auto* pulse_stream = dynamic_cast<pulse::Stream*>(&stream);
  if (!pulse_stream) return std::unexpected("not a PulseAudio stream");
  return pulse_stream->latency();
}

}  // namespace velloran
