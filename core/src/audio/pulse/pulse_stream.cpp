/*
 * Opens a PulseAudio playback stream and feeds it from the caller's data callback. open and the
 * control calls run on the caller's thread under the loop lock, while on_state, on_write and
 * on_underflow run on the loop thread with the same lock held, so the two sides never touch the
 * members at once. open blocks until on_state signals a settled state; from then on a failure goes
 * to the error callback instead of a return value. The stream starts corked, so nothing sounds
 * before play.
 */
#include "pulse_stream.h"

#include "pulse_buffer.h"

namespace velloran::pulse {

namespace {

// U16 and F64 have no PulseAudio counterpart and fail here, before the server is asked for
// anything.
std::expected<pa_sample_format_t, std::string> pulse_format(SampleFormat format) {
  switch (format) {
    case SampleFormat::I16: return PA_SAMPLE_S16NE;
    case SampleFormat::U8: return PA_SAMPLE_U8;
    case SampleFormat::I32: return PA_SAMPLE_S32NE;
    case SampleFormat::F32: return PA_SAMPLE_FLOAT32NE;
    case SampleFormat::U16:
    case SampleFormat::F64: break;
  }
  return std::unexpected("PulseAudio has no sample format " +
                         std::string(sample_format_name(format)));
}

// A stream not yet connected also counts as settled, since PA_STREAM_IS_GOOD holds only for
// creating and ready. open must therefore connect before it starts waiting.
bool settled(pa_stream_state_t state) {
  return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
}

}  // namespace

Stream::Stream(std::shared_ptr<Context> context, SampleFormat format, DataCallback data,
               ErrorCallback error)
    : context_(std::move(context)),
      format_(format),
      data_(std::move(data)),
      error_(std::move(error)) {}

std::expected<std::unique_ptr<Stream>, std::string> Stream::open(
    std::shared_ptr<Context> context, const std::string& sink, const StreamConfig& config,
    SampleFormat format, DataCallback data, ErrorCallback error) {
  const auto pa_format = pulse_format(format);
  if (!pa_format) return std::unexpected(pa_format.error());
  const pa_sample_spec spec{*pa_format, config.sample_rate,
                            static_cast<std::uint8_t>(config.channels)};
  // The cast above keeps only eight bits, so 258 channels would become a valid 2; testing the
  // original count rejects it.
  if (config.channels > PA_CHANNELS_MAX || !pa_sample_spec_valid(&spec)) {
    return std::unexpected("invalid sample format, rate or channel count");
  }
  pa_channel_map map;
  // The extending form fills channels without a standard position as auxiliary ones, so unusual
  // counts still get a map.
  pa_channel_map_init_extend(&map, spec.channels, PA_CHANNEL_MAP_DEFAULT);

  const Loop& loop = *context->loop();
  Lock lock(loop);
  if (!context->ready()) return std::unexpected("connection to the sound server lost");
  // Declared after the lock, so an early return destroys the stream while the lock is still held;
  // the destructor's own lock just nests.
  std::unique_ptr<Stream> self(
      new Stream(context, format, std::move(data), std::move(error)));
  self->frame_size_ = pa_frame_size(&spec);
  self->stream_ = pa_stream_new(context->get(), "Velloran", &spec, &map);
  if (!self->stream_) return std::unexpected(context->last_error());
  pa_stream_set_state_callback(self->stream_, on_state, self.get());
  pa_stream_set_write_callback(self->stream_, on_write, self.get());
  pa_stream_set_underflow_callback(self->stream_, on_underflow, self.get());

  const BufferRequest request = buffer_request(config.buffer_frames, spec);
  if (pa_stream_connect_playback(self->stream_, sink.c_str(), &request.attr, request.flags,
                                 nullptr, nullptr) < 0) {
    return std::unexpected(context->last_error());
  }
  while (!settled(pa_stream_get_state(self->stream_))) loop.wait();
  if (pa_stream_get_state(self->stream_) != PA_STREAM_READY) {
    return std::unexpected(context->last_error());
  }
  // Set only now, so that a failure while connecting is returned by open and not also reported
  // through error_.
  self->connected_ = true;
  return self;
}

Stream::~Stream() {
  Lock lock(*context_->loop());
  if (!stream_) return;
  // Callbacks run only on the loop thread under the lock, so none runs after this.
  pa_stream_set_state_callback(stream_, nullptr, nullptr);
  pa_stream_set_write_callback(stream_, nullptr, nullptr);
  pa_stream_set_underflow_callback(stream_, nullptr, nullptr);
  // A stream that failed or never connected has nothing to disconnect and only needs its reference
  // dropped.
  if (PA_STREAM_IS_GOOD(pa_stream_get_state(stream_))) pa_stream_disconnect(stream_);
  pa_stream_unref(stream_);
}

void Stream::on_state(pa_stream* stream, void* raw) {
  auto* self = static_cast<Stream*>(raw);
  self->context_->loop()->signal();
  // Clearing connected_ first limits the error callback to one call per stream. It runs on the
  // loop thread with the lock held, so it must not wait on the loop.
  if (self->connected_ && !PA_STREAM_IS_GOOD(pa_stream_get_state(stream))) {
    self->connected_ = false;
    self->error_(self->context_->last_error());
  }
}

void Stream::on_underflow(pa_stream*, void* raw) {
  auto* self = static_cast<Stream*>(raw);
  self->underruns_.fetch_add(1, std::memory_order_relaxed);
}

void Stream::on_write(pa_stream* stream, std::size_t bytes, void* raw) {
  auto* self = static_cast<Stream*>(raw);
  const std::size_t frame = self->frame_size_;
  // The server may hand out less room than asked for, so this repeats until under one frame
  // remains. With 4-byte frames, a request for 1030 bytes asks for 1028 and leaves 2.
  while (bytes >= frame) {
    void* data = nullptr;
    std::size_t size = bytes - bytes % frame;
    if (pa_stream_begin_write(stream, &data, &size) < 0 || !data) return;
    size -= size % frame;
    if (size == 0) {
      // A begun write has to be either written or cancelled before the next one begins.
      pa_stream_cancel_write(stream);
      return;
    }
    // The count is in samples, not frames: 1028 bytes of 16-bit stereo are 514 samples, or 257
    // frames.
    self->data_(sample_buffer(self->format_, data, size / sample_size(self->format_)));
    if (pa_stream_write(stream, data, size, nullptr, 0, PA_SEEK_RELATIVE) < 0) return;
    bytes -= size;
  }
}

namespace {
void on_success(pa_stream*, int success, void* result) { *static_cast<int*>(result) = success; }
}  // namespace

std::expected<void, std::string> Stream::cork(bool corked) {
  Lock lock(*context_->loop());
  if (pa_stream_get_state(stream_) != PA_STREAM_READY) {
    return std::unexpected("the stream is not ready");
  }
  // Stays 0 if the operation could not start or was cancelled, so both cases end in the error
  // below.
  int success = 0;
  context_->finish(pa_stream_cork(stream_, corked ? 1 : 0, on_success, &success));
  if (!success) return std::unexpected(context_->last_error());
  return {};
}

std::expected<PulseLatency, std::string> Stream::latency() {
  Lock lock(*context_->loop());
  const pa_buffer_attr* attr = pa_stream_get_buffer_attr(stream_);
  if (!attr) return std::unexpected(context_->last_error());
  pa_usec_t usec = 0;
  int negative = 0;
  if (pa_stream_get_latency(stream_, &usec, &negative) < 0) {
    return std::unexpected(context_->last_error());
  }
  // The buffer sizes are those the server granted, which can differ from the ones requested. A
  // negative latency is reported as 0.
  return PulseLatency{attr->tlength, attr->minreq, negative ? 0 : usec,
                      underruns_.load(std::memory_order_relaxed)};
}

}  // namespace velloran::pulse
