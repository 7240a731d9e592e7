#include "alsa_card_scan.h"

#include <dlfcn.h>

#include <cerrno>

namespace {
thread_local bool scan_off = false;
}

// Takes the place of ALSA's own card iterator for the whole process: the program defines it,
// so the dynamic linker binds FluidSynth's call here; every call but ours goes on to ALSA's.
extern "C" int snd_card_next(int* card) {
  if (card == nullptr) return -EINVAL;  // as ALSA answers
  if (scan_off) {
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

NoAlsaCardScan::NoAlsaCardScan() { scan_off = true; }
NoAlsaCardScan::~NoAlsaCardScan() { scan_off = false; }

}  // namespace velloran::fluid
