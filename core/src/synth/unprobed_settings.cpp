#include "unprobed_settings.h"

#include <dlfcn.h>

#include <cerrno>
#include <mutex>

namespace {
thread_local bool card_scan_off = false;
}

// Takes the place of ALSA's own card iterator for the whole process: the program defines it,
// so the dynamic linker binds FluidSynth's call here; every call but ours goes on to ALSA's.
extern "C" int snd_card_next(int* card) {
  if (card == nullptr) return -EINVAL;  // as ALSA answers
  if (card_scan_off) {
    *card = -1;  // no more cards
    return 0;
  }
  using Next = int (*)(int*);
  static const auto next = reinterpret_cast<Next>(dlsym(RTLD_NEXT, "snd_card_next"));
  if (next == nullptr) {
    *card = -1;
    return 0;
  }
  return next(card);
}

namespace velloran::fluid {

fluid_settings_t* new_unprobed_settings() {
  static std::once_flag no_drivers;
  std::call_once(no_drivers, [] {
    const char* none[] = {nullptr};
    fluid_audio_driver_register(none);
  });
  card_scan_off = true;
  fluid_settings_t* settings = new_fluid_settings();
  card_scan_off = false;
  return settings;
}

}  // namespace velloran::fluid
