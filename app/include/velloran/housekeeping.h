#pragma once

// The "housekeeping" thread: retries the key listener and moves on to the next catalogue
// piece when the playing one has finished.

#include <memory>

#include <velloran/shell.h>

namespace velloran {

struct AppState;

// One pass: the listener retry while it is not installed, then the next piece (wrapping
// to the first) when the engine reports the playing one finished, then "changed".
void housekeeping_pass(const std::shared_ptr<AppState>& state, Shell& shell);

// The thread's body: a pass every second, forever.
[[noreturn]] void housekeeping(std::shared_ptr<AppState> state, Shell& shell);

}  // namespace velloran
