// Engine::render runs on the audio thread: in steady state it must not allocate.
#include <velloran/engine.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

namespace {

// Counted only while a test asks for it, so that GoogleTest's own allocations pass.
bool counting = false;
std::size_t allocations = 0;

void* allocate(std::size_t size) {
  if (counting) ++allocations;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace velloran {
namespace {

// Renders a quiet tone and records nothing.
class QuietSynth : public Synth {
 public:
  void channel_message(int, int, int, int) override {}
  void note_on(int, int, int) override {}
  void note_off(int, int) override {}
  void release_all() override {}
  void reset() override {}
  void render(std::span<float> left, std::span<float> right) override {
    for (std::size_t i = 0; i < left.size(); ++i) {
      phase_ = -phase_;
      left[i] = right[i] = phase_;
    }
  }

 private:
  float phase_ = 0.25f;
};

SynthFactory quiet_synths() {
  return [](std::uint32_t, int) { return std::make_unique<QuietSynth>(); };
}

class EngineAllocTest : public ::testing::Test {
 protected:
  Engine engine{quiet_synths(), 44100};
  std::vector<float> left = std::vector<float>(8192);
  std::vector<float> right = std::vector<float>(8192);

  // Renders `seconds` of audio in device-sized buffers; returns the allocations made.
  std::size_t render_counting(int seconds, std::size_t buffer = 512) {
    allocations = 0;
    for (std::size_t done = 0; done < std::size_t(seconds) * 44100; done += buffer) {
      counting = true;
      engine.render({left.data(), buffer}, {right.data(), buffer});
      counting = false;
    }
    return allocations;
  }
};

TEST_F(EngineAllocTest, TypedNotesAndTheirNoteOffs) {
  for (Key key : {Key::KeyA, Key::KeyS, Key::KeyD, Key::KeyQ, Key::KeyK}) engine.key_down(key);
  render_counting(1);
  for (Key key : {Key::KeyA, Key::KeyS, Key::KeyD}) engine.key_up(key);
  EXPECT_EQ(render_counting(2), 0u);
  // Held past 30 s: the render releases them itself.
  EXPECT_EQ(render_counting(40, 8192), 0u);
  EXPECT_EQ(engine.status().held_notes, 0u);
  EXPECT_EQ(render_counting(10), 0u);  // the keys tail, then silence
}

TEST_F(EngineAllocTest, Accompaniment) {
  engine.set_follow_typing(false);
  for (Style style : {Style::Jazz, Style::Orchestral, Style::Epic}) {
    engine.set_backing(style);
    render_counting(30);  // lets the pending note-offs reach their room
    EXPECT_EQ(render_counting(60), 0u) << static_cast<int>(style);
  }
  engine.set_backing(std::nullopt);
  EXPECT_EQ(render_counting(10), 0u);  // the tail
}

TEST_F(EngineAllocTest, Piece) {
  std::vector<MidiEvent> events;
  for (int i = 0; i < 2000; ++i) {
    events.push_back({i * 0.01, 0x90, static_cast<std::uint8_t>(40 + i % 40), 90});
    events.push_back({i * 0.01 + 0.2, 0x80, static_cast<std::uint8_t>(40 + i % 40), 0});
  }
  engine.set_follow_typing(false);
  engine.play_piece("etude", std::make_shared<MidiSong>(std::move(events)), 1.0f);
  EXPECT_EQ(render_counting(30), 0u);
  EXPECT_TRUE(engine.status().piece_finished);
}

}  // namespace
}  // namespace velloran
