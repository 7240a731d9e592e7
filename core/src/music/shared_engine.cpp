/*
 * Puts one engine behind a mutex so that rendering and preset loading can run on different
 * threads. The render source takes that mutex for the length of each call and shares ownership of
 * the engine through its handle. The prepare functions for an instrument, a style and a song turn
 * their argument into preset ids and end in the same place, which does nothing without a bank.
 */
#include <velloran/shared_engine.h>

namespace velloran {

namespace {

class EngineSource final : public RenderSource {
 public:
  explicit EngineSource(SharedEngineHandle engine) : engine_(std::move(engine)) {}

  void render(std::span<float> left, std::span<float> right) override {
    std::lock_guard lock(engine_->mutex);
    engine_->engine.render(left, right);
  }
  void set_sample_rate(std::uint32_t sample_rate) override {
    std::lock_guard lock(engine_->mutex);
    engine_->engine.set_sample_rate(sample_rate);
  }
  bool is_idle() override {
    std::lock_guard lock(engine_->mutex);
    return engine_->engine.is_idle();
  }

 private:
  SharedEngineHandle engine_;
};

}  // namespace

void SharedEngine::prepare(std::span<const PresetId> presets) {
  if (!bank) return;
  prefetch_presets(*bank, presets);
  // The prefetch above runs without the mutex. Here the lock is taken afresh for each preset, so a
  // waiting render can get in between two of them.
  for (const PresetId& preset : presets) {
    std::lock_guard lock(mutex);
    hold_presets(*bank, std::span(&preset, 1));
  }
}

void SharedEngine::prepare_instrument(std::string_view id) {
  if (const Instrument* instrument = find_instrument(id)) {
    const PresetId preset{instrument->bank, instrument->program};
    prepare(std::span(&preset, 1));
  }
}

void SharedEngine::prepare_backing(Style style) { prepare(style_presets(style)); }

void SharedEngine::prepare_piece(const MidiSong& song) { prepare(song_presets(song)); }

std::shared_ptr<RenderSource> engine_render_source(SharedEngineHandle engine) {
  return std::make_shared<EngineSource>(std::move(engine));
}

}  // namespace velloran
