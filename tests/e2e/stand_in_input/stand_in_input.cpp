// Loaded into the program under test with LD_PRELOAD, this stands in for the kernel's input
// devices: /dev/input is the folder that VELLORAN_STAND_IN_INPUT names (the test's stand-in
// devices, FIFOs), and a FIFO asked for its capabilities answers as a keyboard does, which a
// FIFO itself cannot. Without the variable every call goes through unchanged.

// The wrappers of fortified headers would clash with the definitions here.
#undef _FORTIFY_SOURCE

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/input.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>

#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

constexpr std::string_view INPUT_FOLDER = "/dev/input";

const char* stand_in_folder() {
  static const char* const folder = std::getenv("VELLORAN_STAND_IN_INPUT");
  return folder;
}

// Where `path` leads: into the stand-in folder for /dev/input and what is in it, else
// unchanged (empty).
std::string stand_in_path(const char* path) {
  const char* folder = stand_in_folder();
  if (folder == nullptr || path == nullptr) return {};
  const std::string_view asked(path);
  if (!asked.starts_with(INPUT_FOLDER)) return {};
  const std::string_view rest = asked.substr(INPUT_FOLDER.size());
  if (!rest.empty() && rest.front() != '/') return {};
  return std::string(folder) + std::string(rest);
}

const char* led_to(const char* path, const std::string& stand_in) {
  return stand_in.empty() ? path : stand_in.c_str();
}

template <class Function>
Function next(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

bool needs_mode(int flags) { return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE; }

// What a PC keyboard reports: key events, scan codes and auto-repeat, keys 1 to 248.
long keyboard_bits(unsigned type, unsigned size, void* out) {
  auto* bytes = static_cast<std::uint8_t*>(out);
  std::memset(bytes, 0, size);
  const auto set = [&](unsigned bit) {
    if (bit / 8 < size) bytes[bit / 8] |= static_cast<std::uint8_t>(1U << (bit % 8));
  };
  if (type == 0) {
    for (const unsigned t : {0U + EV_SYN, 0U + EV_KEY, 0U + EV_MSC, 0U + EV_REP}) set(t);
  } else if (type == EV_KEY) {
    for (unsigned key = KEY_ESC; key <= KEY_MICMUTE; ++key) set(key);
  }
  return size;
}

bool is_fifo(int fd) {
  struct stat status {};
  return fstat(fd, &status) == 0 && S_ISFIFO(status.st_mode);
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = needs_mode(flags) ? va_arg(args, mode_t) : 0;
  va_end(args);
  static const auto real = next<int (*)(const char*, int, ...)>("open");
  const std::string stand_in = stand_in_path(path);
  return real(led_to(path, stand_in), flags, mode);
}

// One function on 64-bit systems.
int open64(const char* path, int flags, ...) __attribute__((alias("open")));

// C++ libraries open folders with openat or opendir.
int openat(int folder, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = needs_mode(flags) ? va_arg(args, mode_t) : 0;
  va_end(args);
  static const auto real = next<int (*)(int, const char*, int, ...)>("openat");
  const std::string stand_in = stand_in_path(path);
  return real(folder, led_to(path, stand_in), flags, mode);
}

DIR* opendir(const char* path) {
  static const auto real = next<DIR* (*)(const char*)>("opendir");
  const std::string stand_in = stand_in_path(path);
  return real(led_to(path, stand_in));
}

int inotify_add_watch(int fd, const char* path, std::uint32_t mask) noexcept {
  static const auto real = next<int (*)(int, const char*, std::uint32_t)>("inotify_add_watch");
  const std::string stand_in = stand_in_path(path);
  return real(fd, led_to(path, stand_in), mask);
}

int ioctl(int fd, unsigned long request, ...) noexcept {
  va_list args;
  va_start(args, request);
  void* argument = va_arg(args, void*);
  va_end(args);
  const unsigned number = _IOC_NR(request);
  if (stand_in_folder() != nullptr && _IOC_TYPE(request) == 'E' && _IOC_DIR(request) == _IOC_READ &&
      number >= _IOC_NR(EVIOCGBIT(0, 0)) && number <= _IOC_NR(EVIOCGBIT(EV_MAX, 0)) &&
      is_fifo(fd)) {
    return static_cast<int>(
        keyboard_bits(number - _IOC_NR(EVIOCGBIT(0, 0)), _IOC_SIZE(request), argument));
  }
  static const auto real = next<int (*)(int, unsigned long, ...)>("ioctl");
  return real(fd, request, argument);
}

}  // extern "C"
