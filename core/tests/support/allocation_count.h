#pragma once

// Replaces the global operator new and delete of the test program that includes it, so
// that a test can count the heap allocations of a stretch of code on its own thread.
// Include it in one file of a program only: the replacements are ordinary definitions.
// Every form is replaced, so that no memory from the library's (or a sanitizer's) own
// operator new is ever freed by the replaced delete, nor the other way round.

#include <malloc.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace velloran::testing {

namespace detail {
inline thread_local bool counting_allocations = false;
inline thread_local std::size_t allocations_counted = 0;
// Bytes taken by the counting thread since the start, less what it gave back.
inline thread_local std::int64_t heap_counted = 0;
inline thread_local std::int64_t heap_peak = 0;
}  // namespace detail

// Counts from here the allocations the calling thread makes.
inline void start_counting_allocations() {
  detail::allocations_counted = 0;
  detail::heap_counted = 0;
  detail::heap_peak = 0;
  detail::counting_allocations = true;
}

// Ends the count and gives the allocations since the start.
inline std::size_t stop_counting_allocations() {
  detail::counting_allocations = false;
  return detail::allocations_counted;
}

// The most heap the thread held at once during the last count, above what it held at the
// start.
inline std::size_t heap_peak_counted() { return static_cast<std::size_t>(detail::heap_peak); }

namespace detail {
inline void* counted(void* p) {
  if (p != nullptr && counting_allocations) {
    ++allocations_counted;
    heap_counted += static_cast<std::int64_t>(malloc_usable_size(p));
    if (heap_counted > heap_peak) heap_peak = heap_counted;
  }
  return p;
}

inline void* allocate(std::size_t size) noexcept {
  return counted(std::malloc(size == 0 ? 1 : size));
}

inline void* allocate(std::size_t size, std::align_val_t alignment) noexcept {
  const auto align = static_cast<std::size_t>(alignment);
  // aligned_alloc wants a size that is a multiple of the alignment.
  if (size > SIZE_MAX - align) return nullptr;
  const std::size_t rounded = (size == 0 ? align : size + align - 1) / align * align;
  return counted(std::aligned_alloc(align, rounded));
}

template <class... Alignment>
void* allocate_or_throw(std::size_t size, Alignment... alignment) {
  if (void* p = allocate(size, alignment...)) return p;
  throw std::bad_alloc();
}

inline void release(void* p) noexcept {
  if (p != nullptr && counting_allocations) {
    heap_counted -= static_cast<std::int64_t>(malloc_usable_size(p));
  }
  std::free(p);
}
}  // namespace detail

}  // namespace velloran::testing

// Out of line, or GCC takes the inlined malloc() and free() for a mismatch with the
// operators' callers.
namespace counted_heap = velloran::testing::detail;
using counted_heap_nothrow = const std::nothrow_t&;

[[gnu::noinline]] void* operator new(std::size_t n) { return counted_heap::allocate_or_throw(n); }
[[gnu::noinline]] void* operator new[](std::size_t n) { return counted_heap::allocate_or_throw(n); }
[[gnu::noinline]] void* operator new(std::size_t n, counted_heap_nothrow) noexcept {
  return counted_heap::allocate(n);
}
[[gnu::noinline]] void* operator new[](std::size_t n, counted_heap_nothrow) noexcept {
  return counted_heap::allocate(n);
}
[[gnu::noinline]] void* operator new(std::size_t n, std::align_val_t a) {
  return counted_heap::allocate_or_throw(n, a);
}
[[gnu::noinline]] void* operator new[](std::size_t n, std::align_val_t a) {
  return counted_heap::allocate_or_throw(n, a);
}
[[gnu::noinline]] void* operator new(std::size_t n, std::align_val_t a,
                                     counted_heap_nothrow) noexcept {
  return counted_heap::allocate(n, a);
}
[[gnu::noinline]] void* operator new[](std::size_t n, std::align_val_t a,
                                       counted_heap_nothrow) noexcept {
  return counted_heap::allocate(n, a);
}

[[gnu::noinline]] void operator delete(void* p) noexcept { counted_heap::release(p); }
[[gnu::noinline]] void operator delete[](void* p) noexcept { counted_heap::release(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { counted_heap::release(p); }
[[gnu::noinline]] void operator delete[](void* p, std::size_t) noexcept {
  counted_heap::release(p);
}
[[gnu::noinline]] void operator delete(void* p, counted_heap_nothrow) noexcept {
  counted_heap::release(p);
}
[[gnu::noinline]] void operator delete[](void* p, counted_heap_nothrow) noexcept {
  counted_heap::release(p);
}
[[gnu::noinline]] void operator delete(void* p, std::align_val_t) noexcept {
  counted_heap::release(p);
}
[[gnu::noinline]] void operator delete[](void* p, std::align_val_t) noexcept {
  counted_heap::release(p);
}
[[gnu::noinline]] void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
  counted_heap::release(p);
}
[[gnu::noinline]] void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
  counted_heap::release(p);
}
[[gnu::noinline]] void operator delete(void* p, std::align_val_t, counted_heap_nothrow) noexcept {
  counted_heap::release(p);
}
[[gnu::noinline]] void operator delete[](void* p, std::align_val_t,
                                         counted_heap_nothrow) noexcept {
  counted_heap::release(p);
}
