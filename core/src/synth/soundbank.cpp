#include <velloran/soundbank.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <system_error>
#include <thread>

#include "fluid_synth_log.h"
#include "fluid_synth_settings.h"
#include "soundbank_impl.h"
#include "soundbank_loader.h"

namespace velloran {

namespace {

constexpr char PREFIX[] = "could not read SoundFont: ";
constexpr int MAX_INFO_CHUNKS = 64;

std::unexpected<std::string> failure(const std::string& description) {
  return std::unexpected(PREFIX + description);
}

// strerror's buffer is shared between threads; the error category's text is not.
std::string error_text(int error) { return std::error_code(error, std::system_category()).message(); }

std::uint32_t le32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
         std::uint32_t(p[3]) << 24;
}

// Whether the INFO list (the first list of the form) declares version 3: samples
// compressed, which this reader refuses. The version may stand anywhere in the list.
bool declares_compressed_samples(std::uint64_t size, const fluid::ByteSource& source) {
  std::uint8_t head[24];
  if (size < sizeof head || !source(0, head)) return false;
  if (std::memcmp(head, "RIFF", 4) || std::memcmp(head + 8, "sfbkLIST", 8) ||
      std::memcmp(head + 20, "INFO", 4))
    return false;
  const std::uint64_t end = std::min<std::uint64_t>(size, 20 + std::uint64_t(le32(head + 16)));
  // The list holds a handful of sub-chunks; a broken one is left to FluidSynth.
  std::uint64_t at = sizeof head;
  for (int n = 0; n < MAX_INFO_CHUNKS && at + 8 <= end; ++n) {
    std::uint8_t sub[10];
    if (!source(at, std::span(sub, 8))) return false;
    const std::uint32_t length = le32(sub + 4);
    if (std::memcmp(sub, "ifil", 4) == 0)
      return length >= 4 && at + 10 <= size && source(at + 8, std::span(sub + 8, 2)) &&
             (sub[8] | sub[9] << 8) >= 3;
    at += 8 + std::uint64_t(length) + (length & 1);
  }
  return false;
}

// The proxy's calls go to the bank's own font.
fluid_sfont_t* target(fluid_sfont_t* proxy) {
  return static_cast<fluid_sfont_t*>(fluid_sfont_get_data(proxy));
}
const char* proxy_name(fluid_sfont_t* proxy) { return fluid_sfont_get_name(target(proxy)); }
fluid_preset_t* proxy_preset(fluid_sfont_t* proxy, int bank, int program) {
  return fluid_sfont_get_preset(target(proxy), bank, program);
}
void proxy_iteration_start(fluid_sfont_t* proxy) { fluid_sfont_iteration_start(target(proxy)); }
fluid_preset_t* proxy_iteration_next(fluid_sfont_t* proxy) {
  return fluid_sfont_iteration_next(target(proxy));
}
int proxy_free(fluid_sfont_t* proxy) { return delete_fluid_sfont(proxy); }

std::expected<std::shared_ptr<const SoundBank>, std::string> load_here(
    std::uint64_t size, const fluid::ByteSource& source) {
  if (declares_compressed_samples(size, source))
    return failure("compressed (SoundFont 3) sample data is not supported");
  fluid::LogCapture log;
  // The smallest synthesizer there is: it only holds the font.
  fluid_settings_t* settings = fluid::new_settings(44100.0, 1, false);
  fluid_synth_t* holder = new_fluid_synth(settings);
  if (holder == nullptr) fluid::fail(log.description());
  const int id = fluid::load_font(holder, size, source);
  fluid_sfont_t* font = id == FLUID_FAILED ? nullptr : fluid_synth_get_sfont_by_id(holder, id);
  if (font == nullptr) {
    delete_fluid_synth(holder);
    delete_fluid_settings(settings);
    std::string description = log.description();
    return failure(description.empty() ? "not a SoundFont 2 file" : description);
  }
  return std::make_shared<const SoundBank>(settings, holder, font);
}

// FluidSynth prepares the samples with an OpenMP team, which belongs to the thread that
// loads and would wait on, idle, for the life of the process; a thread of the load's own
// takes the team with it when it ends.
std::expected<std::shared_ptr<const SoundBank>, std::string> load(
    std::uint64_t size, const fluid::ByteSource& source) {
  std::optional<std::expected<std::shared_ptr<const SoundBank>, std::string>> result;
  std::thread([&] { result = load_here(size, source); }).join();
  return std::move(*result);
}

}  // namespace

SoundBank::~SoundBank() {
  delete_fluid_synth(holder_);
  delete_fluid_settings(settings_);
}

void SoundBank::attach(fluid_synth_t* synth) const {
  fluid_sfont_t* proxy = new_fluid_sfont(proxy_name, proxy_preset, proxy_iteration_start,
                                         proxy_iteration_next, proxy_free);
  if (proxy == nullptr) fluid::fail("out of memory");
  fluid_sfont_set_data(proxy, font_);
  if (fluid_synth_add_sfont(synth, proxy) == FLUID_FAILED) {
    delete_fluid_sfont(proxy);
    fluid::fail("the SoundFont was refused");
  }
}

std::expected<std::shared_ptr<const SoundBank>, std::string> load_soundfont(
    std::span<const std::uint8_t> bytes) {
  return load(bytes.size(), [bytes](std::uint64_t offset, std::span<std::uint8_t> out) {
    if (offset > bytes.size() || out.size() > bytes.size() - offset) return false;
    std::memcpy(out.data(), bytes.data() + offset, out.size());
    return true;
  });
}

std::expected<std::shared_ptr<const SoundBank>, std::string> load_soundfont_file(
    const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return failure(path + ": " + error_text(errno));
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    const int error = errno;
    ::close(fd);
    return failure(path + ": " + error_text(error));
  }
  // Read straight into FluidSynth's buffers: the process never holds the file's bytes.
  auto result = load(std::uint64_t(info.st_size), [fd](std::uint64_t offset,
                                                       std::span<std::uint8_t> out) {
    while (!out.empty()) {
      const ssize_t n = ::pread(fd, out.data(), out.size(), off_t(offset));
      if (n < 0 && errno == EINTR) continue;
      if (n == 0) errno = EIO;  // the file shrank under us
      if (n <= 0) return false;
      out = out.subspan(std::size_t(n));
      offset += std::uint64_t(n);
    }
    return true;
  });
  ::close(fd);
  return result;
}

}  // namespace velloran
