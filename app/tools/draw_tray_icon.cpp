// Writes app/src/tray_icon_png.cpp, the embedded tray icon:
//   c++ -std=c++23 -I app/tools app/tools/draw_tray_icon.cpp -o draw_tray_icon
//   ./draw_tray_icon > app/src/tray_icon_png.cpp

#include "tray_icon_drawing.h"

#include <cstdio>

int main() {
  const auto png = velloran::icon::tray_icon_png_bytes();
  std::printf(
      "// Made by app/tools/draw_tray_icon.cpp; do not edit.\n"
      "#include <velloran/tray_icon.h>\n\n"
      "namespace velloran {\n"
      "namespace {\n"
      "constexpr std::uint8_t PNG[] = {");
  for (std::size_t i = 0; i < png.size(); ++i) {
    std::printf("%s0x%02x,", i % 12 == 0 ? "\n    " : " ", png[i]);
  }
  std::printf(
      "\n};\n"
      "}  // namespace\n\n"
      "std::span<const std::uint8_t> tray_icon_png() { return PNG; }\n\n"
      "}  // namespace velloran\n");
}
