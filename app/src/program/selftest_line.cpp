#include <velloran/selftest.h>

#include <cmath>
#include <cstdio>

#include <velloran/quoted.h>

namespace velloran {

std::string selftest_line(const AudioInfo& info, std::uint64_t callbacks, float level) {
  char level_text[64];
  if (std::isnan(level)) {
    std::snprintf(level_text, sizeof level_text, "NaN");
  } else {
    std::snprintf(level_text, sizeof level_text, "%.3f", static_cast<double>(level));
  }
  std::string line = "selftest: device=\"" + info.device + "\"";
  line += " rate=" + std::to_string(info.sample_rate);
  line += info.running ? " running=true" : " running=false";
  line += " callbacks=" + std::to_string(callbacks);
  line += " level_during_chord=";
  line += level_text;
  line += " error=";
  line += info.error ? "Some(" + quoted_text(*info.error) + ")" : "None";
  return line;
}

}  // namespace velloran
