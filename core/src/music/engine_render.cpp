/*
 * Fills the output block by block from the keys, backing and piece synthesizers. For each block,
 * render sends the offs that are due, settles when the keys' tail ends, releases keys held too
 * long, mixes the keys, and has render_background fade and add the backing or piece; a limiter
 * then covers the whole buffer. now_ moves on once per block, so offs, fades and tails are decided
 * at block starts. set_backing and play_piece each clear the other's background, so both are never
 * present together.
 */
#include <velloran/engine.h>

#include <algorithm>
#include <cmath>

#include "engine_timing.h"

namespace velloran {
namespace {

using engine_timing::FOLLOW_WINDOW_S;
using engine_timing::NEVER;
using engine_timing::TAIL_S;

constexpr float KEYS_GAIN = 4.0f;
constexpr float BACKGROUND_GAIN = 3.0f;
constexpr float FADE_IN_S = 0.8f;
constexpr float FADE_OUT_S = 3.0f;
constexpr std::uint64_t STUCK_S = 30;
constexpr float KNEE = 0.7f;
constexpr float WIDTH = 0.3f;
// The curve's value for the loudest input: tanh rounds to 1 in single precision from
// about 3.4, and the curve itself stays below full scale.
constexpr float CEILING = 0.99999994f;  // the float just below 1
constexpr float MIN_PIECE_GAIN = 0.1f;
constexpr float MAX_PIECE_GAIN = 6.0f;

float limit_sample(float x) {
  const float a = std::fabs(x);
  if (a <= KNEE) return x;
  // Not a number would otherwise reach the device.
  if (std::isnan(a)) return 0.0f;
  // The curve meets the straight part at the knee with the same slope and tends to KNEE + WIDTH =
  // 1. An input of 1.0 gives 0.7 + 0.3 * tanh(1), about 0.93.
  return std::copysign(std::min(KNEE + WIDTH * std::tanh((a - KNEE) / WIDTH), CEILING), x);
}

}  // namespace

// Adds to the output, so render must zero it first. frames may not exceed BLOCK_FRAMES, the size
// of the scratch buffers.
template <class Source>
void Engine::mix(Source& source, float gain, float* left, float* right, std::size_t frames) {
  source.render({scratch_left_.data(), frames}, {scratch_right_.data(), frames});
  for (std::size_t i = 0; i < frames; ++i) {
    left[i] += scratch_left_[i] * gain;
    right[i] += scratch_right_[i] * gain;
  }
}

void Engine::render(std::span<float> left, std::span<float> right) {
  const std::size_t n = std::min(left.size(), right.size());
  std::fill_n(left.begin(), n, 0.0f);
  std::fill_n(right.begin(), n, 0.0f);
  bool mixed = false;
  for (std::size_t o = 0; o < n;) {
    const std::size_t b = std::min(BLOCK_FRAMES, n - o);
    const std::uint64_t t = now_;
    if (!pending_offs_.empty()) send_due_offs(t);
    // Comes after the offs are sent, so the tail starts in the same block as the last off. NEVER
    // marks that no end has been set yet.
    if (held_count_ == 0 && pending_offs_.empty() && keys_until_ == NEVER) {
      keys_until_ = t + seconds(TAIL_S);
    }
    if (held_count_ != 0) release_stuck_keys(t);
    if (t < keys_until_) {
      mix(*keys_synth_, key_volume_ * KEYS_GAIN * instrument_gain_, &left[o], &right[o], b);
      mixed = true;
    }
    mixed |= render_background(t, &left[o], &right[o], b);
    now_ += b;
    o += b;
  }
  if (mixed) {
    limit(left.first(n), right.first(n));
  } else {
    level_ = 0.0f;  // silence needs no limiting
  }
}

void Engine::send_due_offs(std::uint64_t t) {
  for (std::size_t i = 0; i < pending_offs_.size();) {
    if (pending_offs_[i].frame > t) {
      ++i;
      continue;
    }
    const std::uint8_t note = pending_offs_[i].note;
    // The last entry fills the gap, so i stays put to test it next.
    pending_offs_[i] = pending_offs_.back();
    pending_offs_.pop_back();
    keys_synth_->note_off(0, note);
  }
}

// Ends notes whose key_up has not come within 30 seconds, which would otherwise also keep the
// engine from being idle.
void Engine::release_stuck_keys(std::uint64_t t) {
  const std::uint64_t limit = seconds(STUCK_S);
  std::array<Key, KEY_COUNT> stuck;
  std::size_t count = 0;
  for (std::size_t i = 0; i < KEY_COUNT; ++i) {
    const HeldKey& entry = held_keys_[i];
    if (entry.held && t > entry.down && t - entry.down > limit) {
      stuck[count++] = static_cast<Key>(i);
    }
  }
  for (std::size_t i = 0; i < count; ++i) key_up(stuck[i]);
}

bool Engine::render_background(std::uint64_t t, float* left, float* right, std::size_t b) {
  const bool present = background_present();
  const bool plays = enabled_ && present &&
                     (!follow_typing_ || since_last_key(t) < seconds(FOLLOW_WINDOW_S));
  const float target = plays ? 1.0f : 0.0f;
  const auto frames = static_cast<float>(b);
  const auto rate = static_cast<float>(sample_rate_);
  if (target > fade_) {
    // The fade is linear. At 48000 Hz a full rise takes 38400 frames, so a block of 480 adds
    // 0.0125; a full fall takes 144000.
    fade_ = std::min(target, fade_ + frames / (rate * FADE_IN_S));
  } else if (target < fade_) {
    fade_ = std::max(target, fade_ - frames / (rate * FADE_OUT_S));
  }

  if (present) {
    if (!(fade_ > 0.0f)) return false;  // stands still until the fade rises again
    if (backing_) {
      background_gain_ = backing_->gain();
      backing_->advance(b, *backing_synth_);
      mix(*backing_synth_, backing_volume_ * BACKGROUND_GAIN * fade_ * background_gain_, left,
          right, b);
      backing_synth_live_ = true;
    } else {
      background_gain_ = piece_->gain;
      mix(*piece_player_, backing_volume_ * BACKGROUND_GAIN * fade_ * background_gain_, left,
          right, b);
      piece_synth_live_ = true;
      if (piece_player_->finished()) {
        // From the next block the piece no longer counts as present, but piece_ stays set so that
        // status can still report it.
        piece_->finished = true;
        tail_until_ = t + seconds(TAIL_S);
      }
    }
    return true;
  }

  if (t >= tail_until_) {
    // The tail is over: what they played has rung out.
    backing_synth_live_ = false;
    piece_synth_live_ = false;
    return false;
  }
  // fade_ is left out, since with nothing present it falls to zero within 3 seconds, while the
  // tail lasts 8.
  const float factor = backing_volume_ * BACKGROUND_GAIN * background_gain_;
  if (backing_synth_live_) mix(*backing_synth_, factor, left, right, b);
  if (piece_synth_live_) mix(*piece_player_, factor, left, right, b);
  return backing_synth_live_ || piece_synth_live_;
}

void Engine::limit(std::span<float> left, std::span<float> right) {
  float peak = 0.0f;
  for (std::span<float> channel : {left, right}) {
    for (float& x : channel) {
      x = limit_sample(x);
      peak = std::max(peak, std::fabs(x));
    }
  }
  // The level is the peak after limiting, over both channels of the whole call.
  level_ = peak;
}

void Engine::drop_piece() {
  piece_.reset();
  piece_player_->unload();
  piece_player_->synth().reset();
  piece_synth_live_ = false;
}

void Engine::set_backing(std::optional<Style> style) {
  if (piece_) drop_piece();
  backing_synth_->release_all();
  backing_.reset();
  if (style) {
    backing_.emplace(*style, sample_rate_, *backing_synth_);
    backing_synth_live_ = false;  // building it reset the synthesizer
  }
  // Opens the follow window afresh, so a new background is heard without waiting for a key.
  last_key_time_ = now_;
  tail_until_ = style ? NEVER : now_ + seconds(TAIL_S);
}

void Engine::play_piece(std::string_view id, std::shared_ptr<const MidiSong> song, float gain) {
  backing_synth_->release_all();
  backing_.reset();
  if (song) {
    // Its program changes come on the audio thread, which must find their samples loaded.
    piece_player_->synth().hold_presets(song_presets(*song));
    piece_player_->load(song);
  } else {
    piece_player_->unload();
    piece_player_->synth().reset();
  }
  piece_synth_live_ = false;
  // A song without events counts as zero seconds long, and finishes at once.
  const double length = song ? song->length() : 0.0;
  // Moves song away, so its length, presets and loading must all be dealt with above.
  piece_ = CurrentPiece{std::string(id), std::move(song), length,
                        std::clamp(gain, MIN_PIECE_GAIN, MAX_PIECE_GAIN), false};
  last_key_time_ = now_;
  tail_until_ = NEVER;
}

}  // namespace velloran
