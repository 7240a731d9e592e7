/*
 * Turns key presses into notes on the keys synthesizer and keeps the engine's settings,
 * synthesizers and clock. key_down folds a key to a note, strikes it and counts a hold; key_up
 * drops the hold and, on the last one, queues an off that the render path sends when its frame
 * comes. Times are frame counts at sample_rate_, so a rate change rebuilds the synthesizers and
 * rescales the clock.
 */
#include <velloran/engine.h>

#include <algorithm>

#include "engine_timing.h"
#include "fatal.h"
#include "synth/midi_messages.h"
#include "xorshift.h"

namespace velloran {
namespace {

using engine_timing::FOLLOW_WINDOW_S;
using engine_timing::NEVER;
using engine_timing::TAIL_S;

constexpr std::uint32_t MIN_RATE = 16000;
constexpr std::uint32_t MAX_RATE = 192000;
// One per MIDI note: key_down drops a note's pending off, and key_up adds one only when
// the note's last hold ends, so no note is ever pending twice.
constexpr std::size_t PENDING_ROOM = 128;
constexpr int KEYS_POLYPHONY = 96;
constexpr int BACKING_POLYPHONY = 64;
constexpr int PIECE_POLYPHONY = 96;

std::uint32_t clamp_rate(std::uint32_t rate) { return std::clamp(rate, MIN_RATE, MAX_RATE); }

// Truncates to 64 bits, saturating at both ends.
std::uint64_t rescale(std::uint64_t frames, double ratio) {
  const double scaled = static_cast<double>(frames) * ratio;
  // The negated test also catches a NaN. A double of 2^64 or more does not fit the cast below,
  // which would be undefined.
  if (!(scaled > 0.0)) return 0;
  if (scaled >= 18446744073709551616.0) return NEVER;
  return static_cast<std::uint64_t>(scaled);
}

const Instrument& default_instrument() {
  const Instrument* piano = find_instrument("piano");
  if (piano == nullptr) fatal("default instrument exists");
  return *piano;
}

}  // namespace

// build_synths reads sample_rate_ and instrument_, so both are set in the initialiser list before
// the body runs.
Engine::Engine(SynthFactory make_synth, std::uint32_t sample_rate)
    : make_synth_(std::move(make_synth)),
      scratch_left_(BLOCK_FRAMES, 0.0f),
      scratch_right_(BLOCK_FRAMES, 0.0f),
      instrument_(&default_instrument()),
      instrument_gain_(instrument_->gain()),
      sample_rate_(clamp_rate(sample_rate)) {
  pending_offs_.reserve(PENDING_ROOM);
  build_synths();
}

void Engine::build_synths() {
  auto make = [this](int polyphony) {
    std::unique_ptr<Synth> synth = make_synth_(sample_rate_, polyphony);
    if (!synth) fatal("valid synthesizer settings");
    return synth;
  };
  // The new set is made before the old one goes, so that the bank's shared sample
  // data stays loaded.
  std::unique_ptr<Synth> keys = make(KEYS_POLYPHONY);
  std::unique_ptr<Synth> backing = make(BACKING_POLYPHONY);
  auto player = std::make_unique<Sequencer>(make(PIECE_POLYPHONY), sample_rate_);
  keys_synth_ = std::move(keys);
  backing_synth_ = std::move(backing);
  piece_player_ = std::move(player);
  // The new keys synthesizer has not yet been told which instrument is chosen.
  program_instrument();
  backing_synth_live_ = false;
  piece_synth_live_ = false;
}

void Engine::program_instrument() {
  // The bank goes first, because in MIDI a bank select takes effect with the next program change.
  keys_synth_->channel_message(0, midi::CONTROL_CHANGE, midi::BANK_SELECT, instrument_->bank);
  keys_synth_->channel_message(0, midi::PROGRAM_CHANGE, instrument_->program, 0);
  keys_synth_->channel_message(0, midi::CONTROL_CHANGE, midi::REVERB_SEND, instrument_->reverb);
}

// Moves a note outside 12 to 115 by whole octaves, rounding the count up, so its pitch class
// survives. For -1 the count is (12 + 1 + 11) / 12 = 2, giving 23; for 120 it is 16 / 12 = 1,
// giving 108.
std::optional<std::uint8_t> Engine::fold(Key key) const {
  const std::optional<std::uint8_t> base = layout::note_for(key, layout_);
  if (!base) return std::nullopt;
  // 64 bits, so that no transposition can overflow.
  std::int64_t n = std::int64_t{*base} + transpose_ + 12 * std::int64_t{instrument_->octave};
  if (n < 12) {
    n += 12 * ((12 - n + 11) / 12);
  } else if (n > 115) {
    n -= 12 * ((n - 115 + 11) / 12);
  }
  return static_cast<std::uint8_t>(n);
}

std::optional<NoteOn> Engine::key_down(Key key) {
  // Set before the checks, so a held key's repeat or a key without a note also keeps a following
  // background going.
  last_key_time_ = now_;
  if (!enabled_) return std::nullopt;
  const std::size_t index = key_index(key);
  if (index >= KEY_COUNT || held_keys_[index].held) return std::nullopt;
  const std::optional<std::uint8_t> note = fold(key);
  if (!note) return std::nullopt;

  const std::uint32_t x = xorshift32(rng_);
  // The remainder is 0 to 12, so the velocity varies by up to 6 either way: a base of 62 gives 56
  // to 68. Low notes are then cut to three quarters and high ones to four fifths.
  int velocity = int{instrument_->velocity} + static_cast<int>(x % 13) - 6;
  if (*note < 36) {
    velocity = 3 * velocity / 4;
  } else if (*note > 96) {
    velocity = 4 * velocity / 5;
  }
  velocity = std::clamp(velocity, 1, 127);

  // An off left from an earlier press would cut the new note short.
  std::erase_if(pending_offs_, [&](const PendingOff& off) { return off.note == *note; });
  keys_synth_->note_on(0, *note, velocity);
  // Different keys can fold to the same note, so holds are counted per note as well as per key.
  if (note_holds_[*note] < 255) ++note_holds_[*note];
  // The note is stored so that key_up releases what was struck, even if the layout or
  // transposition changes in between.
  held_keys_[index] = {true, now_, *note};
  ++held_count_;
  keys_until_ = NEVER;
  return NoteOn{*note, static_cast<std::uint8_t>(velocity)};
}

void Engine::key_up(Key key) {
  const std::size_t index = key_index(key);
  if (index >= KEY_COUNT || !held_keys_[index].held) return;
  HeldKey& entry = held_keys_[index];
  entry.held = false;
  --held_count_;
  const std::uint8_t note = entry.note;
  const std::uint8_t holds = note_holds_[note];
  note_holds_[note] = holds == 0 ? 0 : holds - 1;
  // Another key still holds this note, so it must go on sounding.
  if (holds >= 2) return;
  // A quick tap still sounds for the instrument's min_ms. With 900 ms at 48000 Hz that is 43200
  // frames from the press; a key released later gets its off at the next block.
  const std::uint64_t shortest =
      entry.down + std::uint64_t{sample_rate_} * instrument_->min_ms / 1000;
  pending_offs_.push_back({std::max(now_, shortest), note});
}

std::optional<std::uint8_t> Engine::key_note(Key key) const { return fold(key); }

void Engine::clear_keys() {
  held_keys_.fill(HeldKey{});
  held_count_ = 0;
  note_holds_.fill(0);
  pending_offs_.clear();
}

void Engine::all_notes_off() {
  clear_keys();
  // clear_keys forgets the notes without sending their offs, so the synthesizer has to be released
  // as a whole.
  keys_synth_->release_all();
  keys_until_ = now_ + seconds(TAIL_S);
}

void Engine::set_enabled(bool enabled) {
  enabled_ = enabled;
  if (!enabled) all_notes_off();
}

bool Engine::enabled() const { return enabled_; }

bool Engine::set_instrument(std::string_view id) {
  const Instrument* found = find_instrument(id);
  if (found == nullptr) return false;
  // Done only after the id is found, so an unknown id leaves the playing notes alone.
  all_notes_off();
  instrument_ = found;
  instrument_gain_ = found->gain();
  program_instrument();
  return true;
}

void Engine::set_layout(Layout layout) { layout_ = layout; }

void Engine::set_follow_typing(bool follow) {
  follow_typing_ = follow;
  // Restarts the window, so turning following on does not pause the background at once.
  last_key_time_ = now_;
}

void Engine::set_transpose(std::int32_t semitones) { transpose_ = semitones; }
void Engine::set_key_volume(float volume) { key_volume_ = volume; }
void Engine::set_backing_volume(float volume) { backing_volume_ = volume; }

void Engine::set_sample_rate(std::uint32_t sample_rate) {
  const std::uint32_t rate = clamp_rate(sample_rate);
  if (rate == sample_rate_) return;
  const double ratio = static_cast<double>(rate) / static_cast<double>(sample_rate_);
  sample_rate_ = rate;
  std::optional<Style> style;
  if (backing_) style = backing_->style();
  // Dropped before build_synths replaces the synthesizer it was built on; only the style is
  // carried over.
  backing_.reset();
  build_synths();
  // The new synthesizer has none of the held notes, so their records go too.
  clear_keys();
  now_ = rescale(now_, ratio);
  last_key_time_ = rescale(last_key_time_, ratio);
  keys_until_ = 0;
  tail_until_ = 0;
  if (style) backing_.emplace(*style, sample_rate_, *backing_synth_);
  if (piece_ && !piece_->finished && piece_->midi) piece_player_->load(piece_->midi);
}

bool Engine::background_present() const {
  return backing_.has_value() || (piece_.has_value() && !piece_->finished);
}

std::uint64_t Engine::since_last_key(std::uint64_t t) const {
  return t > last_key_time_ ? t - last_key_time_ : 0;
}

bool Engine::is_idle() const {
  if (held_count_ != 0 || !pending_offs_.empty()) return false;
  if (now_ < keys_until_) return false;
  if (background_present()) {
    // A present background counts as idle only when it has faded out and is kept from playing, by
    // the disabled engine or by the follow window.
    if (!(fade_ <= 0.0f)) return false;
    return !enabled_ || (follow_typing_ && since_last_key(now_) >= seconds(FOLLOW_WINDOW_S));
  }
  return now_ >= tail_until_;
}

EngineStatus Engine::status() const {
  EngineStatus s{};
  s.enabled = enabled_;
  s.instrument = std::string(instrument_->id);
  s.layout = layout_;
  s.transpose = transpose_;
  s.key_volume = key_volume_;
  s.backing_volume = backing_volume_;
  s.follow_typing = follow_typing_;
  if (backing_) s.backing_style = backing_->style();
  if (piece_) {
    s.piece = piece_->id;
    s.piece_position = piece_player_->current_time();
    s.piece_length = piece_->length;
    s.piece_finished = piece_->finished;
  }
  s.background_waiting = enabled_ && follow_typing_ && background_present() &&
                         since_last_key(now_) >= seconds(FOLLOW_WINDOW_S);
  s.held_notes = held_count_;
  s.sample_rate = sample_rate_;
  s.level = level_;
  return s;
}

}  // namespace velloran
