#include <velloran/placement.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace velloran {
namespace {

Monitor monitor(std::int32_t x, std::int32_t y, std::uint32_t width, std::uint32_t height) {
  return {{x, y}, {width, height}};
}

Rect physical(std::int32_t x, std::int32_t y, std::uint32_t width, std::uint32_t height) {
  return {PhysicalPosition{x, y}, PhysicalSize{width, height}};
}

const Monitor RETINA = monitor(0, 0, 2880, 1800);

// A shell whose monitors are `monitors`; a point belongs to the first that holds it.
std::function<std::optional<Monitor>(double, double)> monitors_at(std::vector<Monitor> monitors) {
  return [monitors](double x, double y) -> std::optional<Monitor> {
    for (const auto& m : monitors) {
      if (x >= m.position.x && y >= m.position.y && x < double(m.position.x) + m.size.width &&
          y < double(m.position.y) + m.size.height) {
        return m;
      }
    }
    return std::nullopt;
  };
}

struct Case {
  std::string name;
  PlacementInput input;
  PhysicalPosition expected;
};

TEST(PlaceWindow, FollowsTheRuleInEveryCase) {
  const PhysicalSize retina_window{776, 1320};
  const std::vector<Case> cases = {
      {"centred below an icon in the upper half",
       {2.0, retina_window, physical(2000, 0, 44, 48), monitors_at({RETINA}), std::nullopt},
       {1634, 56}},
      {"kept two margins from the right edge",
       {2.0, retina_window, physical(2800, 0, 44, 48), monitors_at({RETINA}), std::nullopt},
       {2088, 56}},
      {"top right without an anchor",
       {2.0, retina_window, std::nullopt, nullptr, RETINA},
       {2072, 72}},
      {"above an icon in the lower half",
       {2.0, retina_window, physical(1400, 1760, 44, 40), monitors_at({RETINA}), std::nullopt},
       {1034, 424}},
      {"the top margin wins on a short monitor",
       {2.0, retina_window, physical(2000, 0, 44, 48), monitors_at({monitor(0, 0, 2880, 1000)}),
        std::nullopt},
       {1634, 16}},
      {"the left margin wins on a narrow monitor",
       {2.0, retina_window, physical(100, 0, 44, 48), monitors_at({monitor(0, 0, 600, 1800)}),
        std::nullopt},
       {16, 56}},
      {"no monitor and no anchor: the fallback at scale 1",
       {1.0, PhysicalSize{388, 660}, std::nullopt, nullptr, std::nullopt},
       {1036, 36}},
      {"a logical anchor is scaled to pixels",
       {2.0, retina_window, Rect{LogicalPosition{1000, 0}, LogicalSize{22, 24}},
        monitors_at({RETINA}), std::nullopt},
       {1634, 56}},
      {"no monitor at the centre: the current one",
       {2.0, retina_window, physical(2000, 0, 44, 48), monitors_at({}), RETINA},
       {1634, 56}},
      {"no monitor at all with an anchor: 1440 x s by 900 x s",
       {2.0, retina_window, physical(2000, 0, 44, 48), nullptr, std::nullopt},
       {1634, 56}},
      {"the anchor's monitor wins over the current one",
       {1.0, PhysicalSize{388, 660}, physical(3000, 0, 20, 20),
        monitors_at({monitor(0, 0, 1920, 1080), monitor(1920, 0, 1920, 1080)}),
        monitor(0, 0, 1920, 1080)},
       {2816, 24}},
      {"a centre exactly at half height counts as the lower half",
       {1.0, PhysicalSize{100, 100}, physical(500, 490, 20, 20),
        monitors_at({monitor(0, 0, 1000, 1000)}), std::nullopt},
       {460, 382}},
      {"scale and size unknown: scale 1, 388 x 660",
       {std::nullopt, std::nullopt, std::nullopt, nullptr, monitor(0, 0, 1920, 1080)},
       {1516, 36}},
      {"size unknown at scale 1.5: 582 x 990",
       {1.5, std::nullopt, std::nullopt, nullptr, monitor(0, 0, 2880, 1800)},
       {2274, 54}},
      {"size unknown at scale 1.3 drops the fraction of 504.4",
       {1.3, std::nullopt, std::nullopt, nullptr, monitor(0, 0, 2000, 1000)},
       // 2000 - 504 - 20.8 = 1475.2
       {1475, 47}},
      {"a position beyond 32 bits saturates",
       {1.0, PhysicalSize{388, 660}, std::nullopt, nullptr,
        monitor(2147483000, 0, 4294967295u, 1080)},
       {std::numeric_limits<std::int32_t>::max(), 36}},
      {"a scale that is not a number places at 0",
       {std::numeric_limits<double>::quiet_NaN(), PhysicalSize{388, 660}, std::nullopt, nullptr,
        monitor(0, 0, 1920, 1080)},
       {0, 0}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(place_window(c.input), c.expected) << c.name;
  }
}

TEST(PlaceWindow, HalvesOfTheCentredPositionRoundAwayFromZero) {
  // A 5-pixel icon centres at a half pixel: cx - w/2 = x + 2.5 - 50.
  const auto at = [](std::int32_t x) {
    return place_window({1.0, PhysicalSize{100, 100}, physical(x, 0, 5, 0),
                         [](double, double) -> std::optional<Monitor> {
                           return monitor(-5000, 0, 10000, 1000);
                         },
                         std::nullopt})
        .x;
  };
  EXPECT_EQ(at(58), 11);   // 10.5
  EXPECT_EQ(at(37), -11);  // -10.5
  EXPECT_EQ(at(57), 10);   // 9.5
}

TEST(PlaceWindow, NotANumberOperandsGiveWayToTheOther) {
  // A NaN anchor position: every min and max takes the monitor's bound instead.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const auto placed = place_window({1.0, PhysicalSize{388, 660},
                                    Rect{LogicalPosition{nan, nan}, LogicalSize{10, 10}}, nullptr,
                                    monitor(0, 0, 1920, 1080)});
  EXPECT_EQ(placed, (PhysicalPosition{1524, 412}));
}

TEST(Saturation, RoundsAndClampsAtThe32BitLimits) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const std::pair<double, std::int32_t> signed_cases[] = {
      {10.5, 11},        {-10.5, -11},
      {2.5, 3},          {-0.4, 0},
      {3e9, 2147483647}, {-3e9, -2147483647 - 1},
      {inf, 2147483647}, {-inf, -2147483647 - 1},
      {nan, 0},          {2147483647.4, 2147483647},
  };
  for (const auto& [in, out] : signed_cases) EXPECT_EQ(rounded_i32(in), out) << in;

  const std::pair<double, std::uint32_t> unsigned_cases[] = {
      {776.9, 776}, {-3, 0}, {5e9, 4294967295u}, {nan, 0}, {inf, 4294967295u},
  };
  for (const auto& [in, out] : unsigned_cases) EXPECT_EQ(saturating_u32(in), out) << in;
}

}  // namespace
}  // namespace velloran
