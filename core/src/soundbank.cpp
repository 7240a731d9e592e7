/*
 * Turns SoundFont bytes, from memory or a file, into a shared bank whose samples sit in
 * FluidSynth's cache. Both entry points wrap their input as a byte source and pass it to one
 * loader, which builds the image, refuses compressed fonts and pins the bank. Every failure comes
 * back as text with a common prefix.
 */
#include <velloran/soundbank.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "soundbank_loader.h"
#include "fluid_synth_log.h"
#include "fluid_synth_settings.h"
#include "soundbank_impl.h"

namespace velloran {

namespace {

constexpr char PREFIX[] = "could not read SoundFont: ";

std::unexpected<std::string> failure(const std::string& description) {
  return std::unexpected(PREFIX + description);
}

// FluidSynth says nothing for some files it cannot even start to read.
std::string describe(std::string logged, std::uint64_t size) {
  // FluidSynth's own words win. Without them the size decides: 12 bytes are what the RIFF tag,
  // length and form type take, so an 11-byte file is reported as ending too early.
  if (!logged.empty()) return logged;
  return size < 12 ? "the file ends before its RIFF header" : "not a SoundFont 2 file";
}

std::expected<std::shared_ptr<const SoundBank>, std::string> load(
    std::uint64_t size, fluid::ByteSource source) {
  std::optional<fluid::SoundFontImage> image = fluid::SoundFontImage::build(size, source);
  if (!image) return failure(std::string("read error: ") + std::strerror(errno));
  if (image->compressed()) return failure("compressed (SoundFont 3) sample data is not supported");
  // Built in place and not copied, because the bank's font name holds the address of its image.
  auto bank = std::make_shared<SoundBank>(std::move(*image));
  std::string fault = bank->pin();
  if (!fault.empty()) return failure(describe(std::move(fault), size));
  return bank;
}

}  // namespace

SoundBank::SoundBank(fluid::SoundFontImage image)
    : image_(std::move(image)), name_(fluid::image_name(image_)) {}

SoundBank::~SoundBank() {
  // The synthesizer goes before the settings it was made from, and both before the image, which as
  // a member outlives this body. Either pointer is null if pinning did not get that far.
  if (pin_synth_ != nullptr) delete_fluid_synth(pin_synth_);
  if (pin_settings_ != nullptr) delete_fluid_settings(pin_settings_);
}

std::string SoundBank::pin() {
  fluid::LogCapture log;
  // The smallest synthesizer there is: it only keeps the font loaded.
  pin_settings_ = fluid::new_settings(44100.0, 1, false);
  pin_synth_ = new_fluid_synth(pin_settings_);
  if (pin_synth_ == nullptr) fluid::fail(log.description());
  if (!load_into(pin_synth_)) {
    std::string description = log.description();
    return description.empty() ? "unreadable" : description;
  }
  // The source borrows the caller's bytes or an open descriptor, neither of which need last beyond
  // the load, so it is dropped as soon as the samples are cached.
  image_.release_source();
  return {};
}

bool SoundBank::load_into(fluid_synth_t* synth) const {
  return fluid::load_image(synth, name_) != FLUID_FAILED;
}

std::expected<std::shared_ptr<const SoundBank>, std::string> load_soundfont(
    std::span<const std::uint8_t> bytes) {
  return load(bytes.size(), [bytes](std::uint64_t offset, std::span<std::uint8_t> out) {
    // Testing the offset first keeps the subtraction from wrapping.
    if (offset > bytes.size() || out.size() > bytes.size() - offset) return false;
    std::memcpy(out.data(), bytes.data() + offset, out.size());
    return true;
  });
}

std::expected<std::shared_ptr<const SoundBank>, std::string> load_soundfont_file(
    const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return failure(path + ": " + std::strerror(errno));
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    // Closing may overwrite errno, so the reason is saved first.
    const int error = errno;
    ::close(fd);
    return failure(path + ": " + std::strerror(error));
  }
  auto result = load(std::uint64_t(info.st_size), [fd](std::uint64_t offset,
                                                       std::span<std::uint8_t> out) {
    while (!out.empty()) {
      const ssize_t n = ::pread(fd, out.data(), out.size(), off_t(offset));
      if (n < 0 && errno == EINTR) continue;
      // End of file does not set errno, and the caller builds its message from it.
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
