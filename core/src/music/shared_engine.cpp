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

std::shared_ptr<RenderSource> engine_render_source(SharedEngineHandle engine) {
  return std::make_shared<EngineSource>(std::move(engine));
}

}  // namespace velloran
