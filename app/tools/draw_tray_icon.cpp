// Writes app/icons/tray.png, the tray icon the library embeds:
//   c++ -std=c++23 -I app/tools app/tools/draw_tray_icon.cpp -o draw_tray_icon
//   ./draw_tray_icon > app/icons/tray.png

#include "tray_icon_drawing.h"

#include <cstdio>

int main() {
  const auto png = velloran::icon::tray_icon_png_bytes();
  return std::fwrite(png.data(), 1, png.size(), stdout) == png.size() ? 0 : 1;
}
