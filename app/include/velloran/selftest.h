#pragma once

// The audio self test: a short melody and a held chord through the key path, then one
// log line with what the audio output did.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <velloran/audio.h>
#include <velloran/shell.h>

namespace velloran {

struct AppState;

// How the self test waits; tests step the audio instead of sleeping.
using SelftestSleep = std::function<void(std::chrono::milliseconds)>;

// The self-test thread's body: about 5 seconds of keys, then the log line.
void selftest(std::shared_ptr<AppState> state, Shell& shell);
void selftest(const std::shared_ptr<AppState>& state, Shell& shell, const SelftestSleep& sleep);

// "selftest: device=\"…\" rate=… running=… callbacks=… level_during_chord=0.000 error=…"
std::string selftest_line(const AudioInfo& info, std::uint64_t callbacks, float level);

}  // namespace velloran
