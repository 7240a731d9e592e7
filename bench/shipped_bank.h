#pragma once

// The program's SoundFont, loaded once per benchmark program and kept, as the program
// keeps its one bank. Header-only: the path is known to the benchmarks alone.

#include <velloran/soundbank.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

inline std::shared_ptr<const velloran::SoundBank> shipped_bank() {
  static const std::shared_ptr<const velloran::SoundBank> loaded = [] {
    auto result = velloran::load_soundfont_file(VELLORAN_SOUNDFONT_PATH);
    if (!result) {
      std::fprintf(stderr, "%s\n", result.error().c_str());
      std::exit(1);
    }
    return *result;
  }();
  return loaded;
}
