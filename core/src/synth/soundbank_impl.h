#pragma once

#include <fluidsynth.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include <velloran/soundbank.h>

#include "soundbank_loader.h"

namespace velloran {

// A font in a synthesizer of its own, which never renders. With dynamic sample loading,
// the presets it selects on its channels keep their samples loaded.
struct FontHolder {
  FontHolder(fluid_settings_t* s, fluid_synth_t* h, fluid_sfont_t* f);
  ~FontHolder();
  FontHolder(const FontHolder&) = delete;
  FontHolder& operator=(const FontHolder&) = delete;

  bool keeps(fluid_preset_t* preset) const;
  // Selects the preset on a channel of its own, once; a no-op for a preset it keeps
  // already, and for any once every channel keeps one.
  void keep(fluid_preset_t* preset);

  fluid_settings_t* settings;
  fluid_synth_t* holder;
  fluid_sfont_t* font;
  std::vector<fluid_preset_t*> kept;  // reserved for every channel: keep never allocates
  int next_channel;
};

// A SoundFont loaded once into a holder, whose font every synthesizer built from the bank
// plays through a proxy font, so the bank's memory is held once however many
// synthesizers share it. The shared presets are not guarded: drive all synthesizers of a
// bank from one thread at a time.
//
// A bank loaded from its file reads a preset's samples when a synthesizer first selects
// the preset, and keeps them until the bank goes: the holder selects every preset any
// synthesizer has selected, so no sample is ever freed while a voice may still play it,
// nor read again on the audio thread. A second font from the same file, in a holder of
// its own behind its own lock, loaded when something first needs reading ahead, reads
// samples ahead of a change on the caller's thread;
// both fonts find them in FluidSynth's sample cache, which they share by the file's name.
// That cache counts the uses of a sample partly outside its lock, so the bank's own font
// takes a sample only once the prefetching font has read it: a hold first reads ahead
// whatever nobody read ahead.
class SoundBank {
 public:
  // Every sample loaded.
  explicit SoundBank(std::unique_ptr<FontHolder> main);
  // Samples loaded as presets are selected.
  SoundBank(std::unique_ptr<FontHolder> main, std::shared_ptr<const fluid::KeptFile> file);
  ~SoundBank();
  SoundBank(const SoundBank&) = delete;
  SoundBank& operator=(const SoundBank&) = delete;

  // Gives the synthesizer the bank's presets; it owns the proxy from here.
  void attach(fluid_synth_t* synth) const;
  // Keeps the samples of a preset of the bank's font, reading ahead first if nobody did;
  // allocates and locks nothing for a preset it keeps already.
  void hold(fluid_preset_t* preset) const;
  void hold(std::span<const PresetId> presets) const;
  // Any thread.
  void prefetch(std::span<const PresetId> presets) const;

 private:
  static constexpr int FLAGGED_BANKS = PERCUSSION_BANK + 1;
  static constexpr int PROGRAMS = 128;
  // The flag of a preset of the font, by its bank and program; null for others.
  std::atomic<bool>* prefetched_flag(fluid_preset_t* preset) const;
  // The reading-ahead font, loaded on first use; null if it cannot be. Under prefetch_mutex_.
  FontHolder* prefetching() const;

  std::shared_ptr<const fluid::KeptFile> file_;  // released after both holders
  std::unique_ptr<FontHolder> main_;
  mutable std::mutex prefetch_mutex_;
  mutable std::unique_ptr<FontHolder> prefetch_;  // under prefetch_mutex_
  mutable bool prefetch_failed_ = false;          // under prefetch_mutex_
  // Set once the prefetching font has read a preset: what it read is then safe to share.
  std::unique_ptr<std::atomic<bool>[]> prefetched_;
};

}  // namespace velloran
