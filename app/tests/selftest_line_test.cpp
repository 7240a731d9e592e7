/*
 * Checks the single line that reports a self-test: its field order, its escaping and its number
 * format.
 */
#include <velloran/selftest.h>

#include <gtest/gtest.h>

#include <string>

namespace velloran {
namespace {

TEST(SelftestLine, WritesEveryFieldInOrder) {
  const AudioInfo info{"Speakers", 48000, true, std::nullopt};
  EXPECT_EQ(selftest_line(info, 2301, 0.5f),
            "selftest: device=\"Speakers\" rate=48000 running=true callbacks=2301 "
            "level_during_chord=0.500 error=None");
  // A default AudioInfo has an empty device, rate 0, not running and no error, which is written as
  // None.
  EXPECT_EQ(selftest_line(AudioInfo{}, 0, 0.0f),
            "selftest: device=\"\" rate=0 running=false callbacks=0 "
            "level_during_chord=0.000 error=None");
}

// The device goes between quotes unchanged, so its own quotes appear bare. The error is wrapped in
// Some and has quotes, backslashes and control characters escaped, while the accented letter stays
// as it is.
TEST(SelftestLine, EscapesTheErrorButNotTheDevice) {
  const AudioInfo info{"Say \"hi\"", 44100, false,
                       std::string("a \"quote\",\ta tab,\x1b[0m and \\ \r\n\x01\x7f\xc2\x85 é")};
  EXPECT_EQ(selftest_line(info, 7, 0.1234f),
            "selftest: device=\"Say \"hi\"\" rate=44100 running=false callbacks=7 "
            "level_during_chord=0.123 error=Some(\"a \\\"quote\\\",\\ta tab,\\u{1b}[0m and "
            "\\\\ \\r\\n\\u{1}\\u{7f}\\u{85} é\")");
}

// The level is rounded, not cut: 0.9996 carries over to 1.000, while 0.0004 drops to 0.000.
TEST(SelftestLine, RoundsTheLevelToThreeDecimals) {
  const std::pair<float, const char*> cases[] = {
      {1.0f, "1.000"}, {0.0004f, "0.000"}, {0.9996f, "1.000"}, {0.25f, "0.250"}};
  for (const auto& [level, text] : cases) {
    EXPECT_NE(selftest_line(AudioInfo{}, 0, level).find(std::string("level_during_chord=") + text),
              std::string::npos)
        << level;
  }
}

}  // namespace
}  // namespace velloran
