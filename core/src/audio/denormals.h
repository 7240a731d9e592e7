#pragma once

#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

namespace velloran {

// Flush-to-zero and denormals-are-zero for the scope, on this thread, restored after:
// a decaying voice or the limiter's tail never falls into subnormal arithmetic, which
// costs a hundred times a normal operation on many processors.
class DenormalsOff {
 public:
  DenormalsOff() : saved_(read()) { write(saved_ | FLUSH_BITS); }
  ~DenormalsOff() { write(saved_); }
  DenormalsOff(const DenormalsOff&) = delete;
  DenormalsOff& operator=(const DenormalsOff&) = delete;

 private:
#if defined(__x86_64__) || defined(__i386__)
  static constexpr std::uint64_t FLUSH_BITS = 0x8040;  // MXCSR's FTZ and DAZ
  static std::uint64_t read() { return _mm_getcsr(); }
  static void write(std::uint64_t csr) { _mm_setcsr(static_cast<unsigned>(csr)); }
#elif defined(__aarch64__)
  static constexpr std::uint64_t FLUSH_BITS = std::uint64_t{1} << 24;  // FPCR's FZ
  static std::uint64_t read() {
    std::uint64_t fpcr;
    asm volatile("mrs %0, fpcr" : "=r"(fpcr));
    return fpcr;
  }
  static void write(std::uint64_t fpcr) { asm volatile("msr fpcr, %0" : : "r"(fpcr)); }
#else
  static constexpr std::uint64_t FLUSH_BITS = 0;
  static std::uint64_t read() { return 0; }
  static void write(std::uint64_t) {}
#endif

  std::uint64_t saved_;
};

}  // namespace velloran
