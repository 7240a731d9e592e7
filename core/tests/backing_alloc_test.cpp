#include <velloran/backing.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "null_synth.h"

// Counts every allocation of this test program, so the render path can be checked for
// staying allocation-free.
namespace {
std::atomic<std::size_t> allocations{0};
}

void* operator new(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace velloran {
namespace {

using testing::NullSynth;

TEST(BackingRealtime, AdvanceAllocatesNothingOverTwoMinutesOfEveryStyle) {
  NullSynth synth;
  for (const StyleInfo& info : STYLES) {
    Backing backing(info.id, 44100, synth);
    const std::size_t before = allocations.load();
    for (std::uint64_t frames = 0; frames < 120 * 44100; frames += 64) backing.advance(64, synth);
    EXPECT_EQ(allocations.load(), before) << style_name(info.id);
    EXPECT_LE(backing.pending_offs().size(), 64u) << style_name(info.id);
  }
}

}  // namespace
}  // namespace velloran
