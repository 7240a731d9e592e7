/*
 * Sends pointer motion and left-button events over a connection of its own, with XSync after each
 * so the server has processed it before the call returns.
 */
#include "xtest_pointer.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <stdexcept>

namespace velloran::testing {

XTestPointer::XTestPointer() : display_(XOpenDisplay(nullptr)) {
  if (!display_) throw std::runtime_error("cannot open the display");
}

XTestPointer::~XTestPointer() { XCloseDisplay(display_); }

void XTestPointer::move(int x, int y) {
  XTestFakeMotionEvent(display_, -1, x, y, CurrentTime);
  XSync(display_, False);
}

void XTestPointer::button(bool press) {
  XTestFakeButtonEvent(display_, 1, press ? True : False, CurrentTime);
  XSync(display_, False);
}

}  // namespace velloran::testing
