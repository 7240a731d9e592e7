#include <velloran/selftest.h>

#include <velloran/app_state.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app_fixture.h"

namespace velloran {
namespace {

TEST(SelftestLine, WritesEveryFieldInOrder) {
  const AudioInfo info{"Speakers", 48000, true, std::nullopt};
  EXPECT_EQ(selftest_line(info, 2301, 0.5f),
            "selftest: device=\"Speakers\" rate=48000 running=true callbacks=2301 "
            "level_during_chord=0.500 error=None");
  EXPECT_EQ(selftest_line(AudioInfo{}, 0, 0.0f),
            "selftest: device=\"\" rate=0 running=false callbacks=0 "
            "level_during_chord=0.000 error=None");
}

TEST(SelftestLine, EscapesTheErrorButNotTheDevice) {
  const AudioInfo info{"Say \"hi\"", 44100, false,
                       std::string("a \"quote\",\ta tab,\x1b[0m and \\ \r\n\x01\x7f\xc2\x85 é")};
  EXPECT_EQ(selftest_line(info, 7, 0.1234f),
            "selftest: device=\"Say \"hi\"\" rate=44100 running=false callbacks=7 "
            "level_during_chord=0.123 error=Some(\"a \\\"quote\\\",\\ta tab,\\u{1b}[0m and "
            "\\\\ \\r\\n\\u{1}\\u{7f}\\u{85} é\")");
}

TEST(SelftestLine, RoundsTheLevelToThreeDecimals) {
  const std::pair<float, const char*> cases[] = {
      {1.0f, "1.000"}, {0.0004f, "0.000"}, {0.9996f, "1.000"}, {0.25f, "0.250"}};
  for (const auto& [level, text] : cases) {
    EXPECT_NE(selftest_line(AudioInfo{}, 0, level).find(std::string("level_during_chord=") + text),
              std::string::npos)
        << level;
  }
}

// The real engine over FluidSynth, its audio played by the test: every wait of the self
// test renders that long on the fake device instead.
TEST(Selftest, HearsTheChordAndCountsTheCallbacksAfterTheFirstWait) {
  testing::AppOptions options;
  options.soundfont = VELLORAN_SOUNDFONT_PATH;
  testing::AppFixture app(options);
  app.state->visible = true;
  const auto stream = app.host->last_stream();
  ASSERT_TRUE(stream);
  const std::size_t frames = stream->config.buffer_frames.value_or(256);
  std::vector<float> buffer(frames * stream->config.channels);
  std::uint64_t rendered = 0;
  std::vector<std::uint64_t> rendered_by_wait;
  const SelftestSleep play = [&](std::chrono::milliseconds d) {
    app.clock->settle();
    const auto buffers =
        static_cast<std::uint64_t>(d.count()) * stream->config.sample_rate / 1000 / frames;
    for (std::uint64_t i = 0; i < buffers; ++i) {
      ASSERT_TRUE(stream->render(std::span<float>(buffer)));
      ++rendered;
    }
    rendered_by_wait.push_back(rendered);
  };
  selftest(app.state, app.shell, play);

  ASSERT_EQ(rendered_by_wait.size(), 17u);
  const auto log = app.log_messages();
  ASSERT_EQ(log.size(), 1u);
  const std::string head = "selftest: device=\"Speakers\" rate=48000 running=true callbacks=" +
                           std::to_string(rendered - rendered_by_wait[0]) + " level_during_chord=";
  ASSERT_TRUE(log[0].starts_with(head)) << log[0];
  float level = 0;
  ASSERT_EQ(std::sscanf(log[0].c_str() + head.size(), "%f", &level), 1);
  EXPECT_GT(level, 0.0f);
  EXPECT_TRUE(log[0].ends_with(" error=None")) << log[0];

  // The keys reach the page as typed keys do, and are not counted as the listener's.
  const auto events = app.shell.events();
  EXPECT_EQ(events.size(), 20u);
  EXPECT_EQ(events.front().second, R"({"code":"KeyA","down":true,"note":60})");
  EXPECT_EQ(app.state->key_events, 0u);
}

}  // namespace
}  // namespace velloran
