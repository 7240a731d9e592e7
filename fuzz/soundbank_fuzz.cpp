// The SoundFont loader over any bytes: it refuses with its error text or gives a bank.
//
// FluidSynth's own SoundFont parser comes from Debian's package, built without coverage
// or sanitizers, so libFuzzer sees little of it and faults inside it go unseen unless
// they crash. What this target mainly guards is our side of the load: the loader
// callbacks that hand FluidSynth the bytes (open, read, seek, tell, close) and the
// capture of its log into the error text.
#include <velloran/soundbank.h>

#include <cstddef>
#include <cstdint>

#include "fuzz_check.h"

// No leak checks: FluidSynth 2.3's parser leaks a zone of 48 bytes when it refuses an
// instrument zone with an invalid sample reference, and its stripped library cannot be
// told apart from our loader without slow unwinding, which cuts the runs fivefold. The
// test suite's AddressSanitizer pass checks our loader's loads of broken files for leaks.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velloran;
  auto bank = load_soundfont({data, size});
  if (!bank) {
    fuzz::check(bank.error().starts_with("could not read SoundFont: "), "the error's prefix");
    return 0;
  }
  fuzz::check(*bank != nullptr, "a bank");
  return 0;
}
