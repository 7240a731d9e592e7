/*
 * Plays two minutes of each style in 64-frame blocks and checks that advancing allocates nothing.
 */
#include <velloran/backing.h>

#include <gtest/gtest.h>

#include "allocation_count.h"
#include "null_synth.h"

namespace velloran {
namespace {

using testing::NullSynth;

TEST(BackingRealtime, AdvanceAllocatesNothingOverTwoMinutesOfEveryStyle) {
  NullSynth synth;
  for (const StyleInfo& info : STYLES) {
    Backing backing(info.id, 44100, synth);
    // Counting starts after construction, which may allocate.
    testing::start_counting_allocations();
    for (std::uint64_t frames = 0; frames < 120 * 44100; frames += 64) backing.advance(64, synth);
    EXPECT_EQ(testing::stop_counting_allocations(), 0u) << style_name(info.id);
    // The list of notes waiting to end must stay bounded as well.
    EXPECT_LE(backing.pending_offs().size(), 64u) << style_name(info.id);
  }
}

}  // namespace
}  // namespace velloran
