/*
 * Turns Qt screens into pixel rectangles and finds the screen under a pixel point by testing those
 * same rectangles in turn, so both functions agree on where a screen ends.
 */
#include "screens.h"

#include <QGuiApplication>
#include <QScreen>

#include <cmath>

namespace velloran {

namespace {

std::int32_t scaled(int value, double ratio) {
  return static_cast<std::int32_t>(std::lround(value * ratio));
}

}  // namespace

Monitor monitor_of(const QScreen& screen) {
  const QRect g = screen.geometry();
  const double ratio = screen.devicePixelRatio();
  return Monitor{{scaled(g.x(), ratio), scaled(g.y(), ratio)},
                 {static_cast<std::uint32_t>(std::max(0, scaled(g.width(), ratio))),
                  static_cast<std::uint32_t>(std::max(0, scaled(g.height(), ratio)))}};
}

QScreen* screen_at_pixel(double x, double y) {
  for (QScreen* screen : QGuiApplication::screens()) {
    const Monitor m = monitor_of(*screen);
    // The right and bottom edges are outside: a screen 1920 wide at 0 holds x 1919 but not 1920,
    // which belongs to its neighbour. Adding as double keeps a negative position from wrapping
    // against the unsigned size.
    if (x >= m.position.x && y >= m.position.y && x < m.position.x + double(m.size.width) &&
        y < m.position.y + double(m.size.height)) {
      return screen;
    }
  }
  return nullptr;
}

}  // namespace velloran
