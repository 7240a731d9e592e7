#pragma once

namespace velloran::fluid {

// FluidSynth lists the ALSA cards for its MIDI drivers' settings every time a settings
// object is made, trying every /dev/snd/controlC node up to the 32nd. Nothing here opens a
// FluidSynth MIDI driver, so while one of our settings objects is made, on this thread, the
// scan finds no card; any other caller in the process still gets the real list.
class NoAlsaCardScan {
 public:
  NoAlsaCardScan();
  ~NoAlsaCardScan();
  NoAlsaCardScan(const NoAlsaCardScan&) = delete;
  NoAlsaCardScan& operator=(const NoAlsaCardScan&) = delete;
};

}  // namespace velloran::fluid
