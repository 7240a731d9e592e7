/*
 * Pins the instrument table as data: the order and grouping of its rows, chosen fields, which
 * presets play an octave down, and the gain that goes with an id. Some tests walk INSTRUMENTS
 * whole and others go through find_instrument, so a row added, moved or renamed can upset the
 * counts and lists expected here.
 */
#include <velloran/instruments.h>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace velloran {
namespace {

TEST(Instruments, TableShape) {
  EXPECT_EQ(INSTRUMENTS[0].id, "piano");
  EXPECT_EQ(INSTRUMENTS[52].id, "crystal");
  std::set<std::string_view> ids;
  std::vector<std::string_view> groups;
  for (const Instrument& i : INSTRUMENTS) {
    ids.insert(i.id);
    // A group is noted only when it differs from the row before, so one whose rows are split by
    // another group would appear twice and fail the comparison.
    if (groups.empty() || groups.back() != i.group) groups.push_back(i.group);
  }
  EXPECT_EQ(ids.size(), INSTRUMENTS.size());
  const std::vector<std::string_view> expected_groups = {
      "Keys", "Organs", "Guitars", "Strings", "Voices", "Brass", "Woodwinds",
      "Mallets and Bells", "Pads"};
  EXPECT_EQ(groups, expected_groups);
}

TEST(Instruments, RowsKeepTheirFields) {
  const Instrument* p = find_instrument("piano_strings");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->name, "Piano and Strings");
  EXPECT_EQ(p->bank, 11);
  EXPECT_EQ(p->program, 1);
  EXPECT_EQ(p->velocity, 64);
  EXPECT_EQ(p->min_ms, 1100u);
  EXPECT_EQ(p->reverb, 70);
  const Instrument* whistle = find_instrument("tin_whistle");
  ASSERT_NE(whistle, nullptr);
  EXPECT_EQ(whistle->bank, 24);
  EXPECT_EQ(whistle->program, 75);
}

TEST(Instruments, LookupIsExact) {
  EXPECT_EQ(find_instrument("Piano"), nullptr);
  EXPECT_EQ(find_instrument(""), nullptr);
  EXPECT_EQ(find_instrument("harp")->name, "Harp");
}

TEST(Instruments, OctaveDownPresets) {
  std::set<std::string_view> down;
  for (const Instrument& i : INSTRUMENTS) {
    if (i.octave == -1) down.insert(i.id);
    else EXPECT_EQ(i.octave, 0) << i.id;
  }
  const std::set<std::string_view> expected = {
      "nylon_guitar", "steel_guitar", "twelve_string", "jazz_guitar", "electric_guitar",
      "cello",        "trombone",     "french_horn",   "tenor_sax"};
  EXPECT_EQ(down, expected);
}

TEST(Instruments, GainByWholeId) {
  // The id is the one field filled in, so the gain has to come from it. "harp" begins
  // "harpsichord", so matching by prefix could give one the other's gain.
  auto gain = [](std::string_view id) { return Instrument{id, "", "", 0, 0, 0, 0, 0, 0}.gain(); };
  EXPECT_EQ(gain("harp"), 0.85f);
  EXPECT_EQ(gain("harpsichord"), 1.5f);
  EXPECT_EQ(gain("piano"), 1.0f);
  EXPECT_EQ(gain("celesta"), 1.0f);
  EXPECT_EQ(gain(""), 1.0f);
  EXPECT_EQ(gain("accordion"), 2.2f);
  EXPECT_EQ(gain("fantasia"), 0.7f);
  int own = 0;
  for (const Instrument& i : INSTRUMENTS) own += i.gain() != 1.0f;
  EXPECT_EQ(own, 22);
}

}  // namespace
}  // namespace velloran
