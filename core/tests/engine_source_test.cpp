// The engine as the audio layer sees it: a render source behind the engine mutex.
#include <velloran/audio_stream.h>
#include <velloran/shared_engine.h>

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <pthread.h>

#include <vector>

#include "recording_synth.h"

// Records every mutex the asking thread locks.
namespace {
// Null except while a test records. It is per thread, so locks taken by other threads stay out of
// the list.
thread_local std::vector<pthread_mutex_t*>* locks_taken = nullptr;

// Finds the next definition of `name` after this program's own; a plain call by name would land in
// the wrapper again.
template <typename Fn>
Fn real(const char* name) {
  return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}
}  // namespace

// Stands in front of the C library's function, which std::mutex ends up calling. The mutex is
// noted before the call is forwarded, so a lock that has to wait counts as well.
extern "C" int pthread_mutex_lock(pthread_mutex_t* mutex) {
  static auto forward = real<int (*)(pthread_mutex_t*)>("pthread_mutex_lock");
  if (locks_taken) locks_taken->push_back(mutex);
  return forward(mutex);
}
extern "C" int pthread_mutex_trylock(pthread_mutex_t* mutex) {
  static auto forward = real<int (*)(pthread_mutex_t*)>("pthread_mutex_trylock");
  // Noted whether or not the attempt succeeds.
  if (locks_taken) locks_taken->push_back(mutex);
  return forward(mutex);
}

namespace velloran {
namespace {

SharedEngineHandle make_engine() {
  SynthFactory factory = [](std::uint32_t, int) {
    auto synth = std::make_unique<testing::RecordingSynth>();
    synth->output = 0.25f;
    return synth;
  };
  return std::make_shared<SharedEngine>(std::move(factory), 48000);
}

TEST(EngineRenderSource, RenderCallbackTakesOnlyTheEngineMutexOncePerCall) {
  SharedEngineHandle engine = make_engine();
  engine->engine.key_down(Key::KeyA);  // sounding, so the whole render path runs
  auto callbacks = std::make_shared<std::atomic<std::uint64_t>>(0);
  RenderCallback render(engine_render_source(engine), callbacks, 2);
  std::vector<float> out(2 * 1024);
  std::vector<pthread_mutex_t*> taken;
  // Reserved ahead so that push_back inside the hooks need not allocate while recording.
  taken.reserve(16);
  locks_taken = &taken;
  render(SampleBuffer(std::span<float>(out)));
  // Switched off before the checks, so that locks taken by gtest are not counted.
  locks_taken = nullptr;
  EXPECT_EQ(taken, std::vector<pthread_mutex_t*>{engine->mutex.native_handle()});
  // A nonzero sample shows that the held key was really rendered under that one lock.
  EXPECT_NE(out[0], 0.0f);
}

TEST(EngineRenderSource, FollowsTheRateAndReportsIdlenessOfTheEngine) {
  SharedEngineHandle engine = make_engine();
  std::shared_ptr<RenderSource> source = engine_render_source(engine);
  EXPECT_TRUE(source->is_idle());
  engine->engine.key_down(Key::KeyA);
  EXPECT_FALSE(source->is_idle());
  source->set_sample_rate(44100);
  EXPECT_EQ(engine->engine.status().sample_rate, 44100u);
  source->set_sample_rate(8000);  // below the engine's range
  EXPECT_EQ(engine->engine.status().sample_rate, 16000u);
}

}  // namespace
}  // namespace velloran
