#pragma once

// Replaces the global operator new and delete of the test program that includes it, so
// that a test can count the heap allocations of a stretch of code on its own thread.
// Include it in one file of a program only: the replacements are ordinary definitions.

#include <cstddef>
#include <cstdlib>
#include <new>

namespace velloran::testing {

namespace detail {
inline thread_local bool counting_allocations = false;
inline thread_local std::size_t allocations_counted = 0;
}  // namespace detail

// Counts from here the allocations the calling thread makes.
inline void start_counting_allocations() {
  detail::allocations_counted = 0;
  detail::counting_allocations = true;
}

// Ends the count and gives the allocations since the start.
inline std::size_t stop_counting_allocations() {
  detail::counting_allocations = false;
  return detail::allocations_counted;
}

namespace detail {
inline void* counted_allocation(std::size_t size) {
  if (counting_allocations) ++allocations_counted;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
}  // namespace detail

}  // namespace velloran::testing

// Out of line, or GCC takes the inlined malloc() and free() for a mismatch with the
// operators' callers.
[[gnu::noinline]] void* operator new(std::size_t size) {
  return velloran::testing::detail::counted_allocation(size);
}
[[gnu::noinline]] void* operator new[](std::size_t size) {
  return velloran::testing::detail::counted_allocation(size);
}
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete[](void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
