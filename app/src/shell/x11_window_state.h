#pragma once

class QWidget;

namespace velloran {

// Asks the window manager to leave the window out of the taskbar and the pager. Qt keeps
// these states when it maps the window; an unmapped window's state is ours to set, so this
// is done before every show. Does nothing off X11.
void skip_taskbar(QWidget& window);

}  // namespace velloran
