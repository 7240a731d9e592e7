#pragma once

#include <velloran/setup.h>

namespace velloran {

// The hooks that make setup start the program itself: the tray, menu and window
// handlers, the key listener, the housekeeping and self-test threads and the widget's
// show at launch. The audio output is PulseAudio's.
SetupHooks program_hooks();

}  // namespace velloran
