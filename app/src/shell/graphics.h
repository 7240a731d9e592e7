#pragma once

namespace velloran {

// Draws the widget in software, before Qt is started. The page is small and mostly still,
// and looks the same either way; on OpenGL the process maps a whole GL driver for it
// (Mesa's software one alone, with LLVM, was about 100 MB of the program's peak memory).
// Where the user has chosen Qt's X11 OpenGL integration, it is kept.
void prepare_graphics();

}  // namespace velloran
