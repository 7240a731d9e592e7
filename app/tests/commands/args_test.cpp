#include "commands/args.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace velloran::args {
namespace {

using json = JsonValue;

json parse(const char* text) { return *parse_json(text); }

TEST(Arguments, ReadBoolsAndTextsOnlyOfTheirKind) {
  const json payload =
      parse(R"({"on": true, "off": false, "s": "true", "n": 1, "id": "a\"b\u00e9"})");
  EXPECT_EQ(read_bool(&payload, "on"), true);
  EXPECT_EQ(read_bool(&payload, "off"), false);
  EXPECT_EQ(read_bool(&payload, "s").error(),
            "invalid type: the string \"true\", expected a boolean");
  EXPECT_EQ(read_bool(&payload, "n").error(), "invalid type: the number 1, expected a boolean");
  EXPECT_EQ(read_bool(&payload, "missing").error(), "missing member \"missing\"");
  EXPECT_EQ(read_text(&payload, "id"), "a\"b\xc3\xa9");
  EXPECT_EQ(read_text(&payload, "on").error(), "invalid type: a boolean, expected a string");
}

TEST(Arguments, ReadNumbersToTheNearestFloat) {
  const std::pair<const char*, float> cases[] = {
      {"1", 1.0f},
      {"-0.5", -0.5f},
      {"0.1", 0.1f},
      {"2e0", 2.0f},
      {"18446744073709551615", 18446744073709551615.0f},
      {"-9223372036854775808", -9223372036854775808.0f},
      {"1e300", std::numeric_limits<float>::infinity()},
      {"-1e300", -std::numeric_limits<float>::infinity()},
      {"3.4028235e38", std::numeric_limits<float>::max()},
      // Just above and just below a tie between two floats, which the double nearest the
      // text would fall on.
      {"1.0000000596046448", 1.00000012f},
      {"1.0000001788139343", 1.00000012f},
      {"3.4028235677973366e38", std::numeric_limits<float>::max()},
      {"3.4028235677973367e38", std::numeric_limits<float>::infinity()},
      {"1e400", std::numeric_limits<float>::infinity()},
      {"-1e400", -std::numeric_limits<float>::infinity()},
      {"1e-400", 0.0f},
  };
  for (const auto& [text, expected] : cases) {
    const json payload = {{"volume", parse(text)}};
    EXPECT_EQ(read_number(&payload, "volume"), expected) << text;
  }
  const json string_volume = {{"volume", "0.5"}};
  EXPECT_EQ(read_number(&string_volume, "volume").error(),
            "invalid type: the string \"0.5\", expected a number");
}

TEST(Arguments, ReadLayoutsByNameOrOneMemberObject) {
  struct Case {
    const char* payload;
    std::expected<Layout, std::string> expected;
  };
  const Case cases[] = {
      {R"({"layout": "chromatic"})", Layout::Chromatic},
      {R"({"layout": "melodic"})", Layout::Melodic},
      {R"({"layout": {"chromatic": null}})", Layout::Chromatic},
      {R"({"layout": "Chromatic"})",
       std::unexpected("unknown layout \"Chromatic\", expected \"melodic\" or \"chromatic\"")},
      {R"({"layout": {"Melodic": null}})",
       std::unexpected("unknown layout \"Melodic\", expected \"melodic\" or \"chromatic\"")},
      {R"({"layout": null})", std::unexpected("invalid type: null, expected a layout name")},
      {R"({})", std::unexpected("missing member \"layout\"")},
      {R"([])", std::unexpected("missing member \"layout\"")},
      {R"({"layout": {}})", std::unexpected("expected an object with one member, found 0 members")},
      {R"({"layout": {"melodic": null, "chromatic": null}})",
       std::unexpected("expected an object with one member, found 2 members")},
      {R"({"layout": {"melodic": 1}})",
       std::unexpected("invalid type: the number 1, expected null for \"melodic\"")},
  };
  for (const auto& c : cases) {
    const json payload = parse(c.payload);
    EXPECT_EQ(read_layout(&payload, "layout"), c.expected) << c.payload;
  }
}

TEST(Arguments, ReadStylesWithNullOrAbsenceAsNoStyle) {
  using Result = std::expected<std::optional<Style>, std::string>;
  struct Case {
    const char* payload;
    Result expected;
  };
  const std::string unknown_tail =
      ", expected \"classical\", \"waltz\", \"jazz\", \"orchestral\", \"epic\", \"ambient\", "
      "\"lofi\" or \"acoustic\"";
  const Case cases[] = {
      {R"({"style": "jazz"})", Style::Jazz},
      {R"({"style": {"acoustic": null}})", Style::Acoustic},
      {R"({"style": null})", std::nullopt},
      {R"({})", std::nullopt},
      {R"(7)", std::nullopt},
      {R"({"style": "Jazz"})", std::unexpected("unknown style \"Jazz\"" + unknown_tail)},
      {R"({"style": {"jazz": 1}})",
       std::unexpected("invalid type: the number 1, expected null for \"jazz\"")},
      {R"({"style": {"jazz": null, "waltz": null}})",
       std::unexpected("expected an object with one member, found 2 members")},
      {R"({"style": 3})", std::unexpected("invalid type: the number 3, expected a style name")},
  };
  for (const auto& c : cases) {
    const json payload = parse(c.payload);
    EXPECT_EQ(read_style(&payload, "style"), c.expected) << c.payload;
  }
}

TEST(Arguments, RawBytesFailEveryArgument) {
  EXPECT_EQ(read_bool(nullptr, "on").error(), "the payload is not JSON");
  EXPECT_EQ(read_text(nullptr, "id").error(), "the payload is not JSON");
  EXPECT_EQ(read_number(nullptr, "volume").error(), "the payload is not JSON");
  EXPECT_EQ(read_layout(nullptr, "layout").error(), "the payload is not JSON");
  EXPECT_EQ(read_style(nullptr, "style").error(), "the payload is not JSON");
}

}  // namespace
}  // namespace velloran::args
