#include <velloran/quoted.h>

#include <gtest/gtest.h>

#include <string>

namespace velloran {
namespace {

TEST(QuotedText, EscapesWhatWouldBreakTheQuotesOrTheLine) {
  const struct {
    std::string text;
    const char* quoted;
  } cases[] = {
      {"/home/a/.local/share/velloran", R"("/home/a/.local/share/velloran")"},
      {"say \"hi\"", R"("say \"hi\"")"},
      {R"(C:\dir)", R"("C:\\dir")"},
      {"a\tb\rc\nd", R"("a\tb\rc\nd")"},
      {"\x1b[0m", R"("\u{1b}[0m")"},
      {std::string("\0", 1), R"("\u{0}")"},
      {"\x7f", R"("\u{7f}")"},
      {"\xc2\x85", R"("\u{85}")"},  // a C1 control character
      {"caf\xc3\xa9 \xe2\x99\xaa", "\"caf\xc3\xa9 \xe2\x99\xaa\""},
      {"bad\xff\xc3", R"("bad\xFF\xC3")"},  // bytes that are not UTF-8
      {"", R"("")"},
  };
  for (const auto& c : cases) EXPECT_EQ(quoted_text(c.text), c.quoted) << c.quoted;
}

}  // namespace
}  // namespace velloran
