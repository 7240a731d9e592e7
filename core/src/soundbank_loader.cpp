/*
 * Lets FluidSynth load a font from an image in memory through its file callbacks. The image's
 * address travels inside the font name: one function writes it there, and the open callback parses
 * it back and makes a reader with its own position. The read, seek and tell callbacks work on that
 * reader until close deletes it.
 */
#include "soundbank_loader.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace velloran::fluid {

namespace {

// Below a path that cannot be a directory, so no file can ever take the name.
constexpr char PREFIX[] = "/dev/null/velloran-soundbank-";

struct Reader {
  const SoundFontImage* image;
  std::uint64_t pos = 0;
};

void* open_image(const char* name) {
  // Any other name is turned down, so only names with this prefix are taken for an address. The
  // size less one leaves out the terminating null.
  if (name == nullptr || std::strncmp(name, PREFIX, sizeof PREFIX - 1) != 0) return nullptr;
  const char* at = std::strrchr(name, '@');
  if (at == nullptr) return nullptr;
  // The hexadecimal digits after the last @ become the pointer again. The reader only borrows the
  // image, which must stay alive and at the same address while its name is in use.
  auto address = static_cast<std::uintptr_t>(std::strtoull(at + 1, nullptr, 16));
  return new Reader{reinterpret_cast<const SoundFontImage*>(address)};
}

int read_image(void* buf, fluid_long_long_t count, void* handle) {
  auto* reader = static_cast<Reader*>(handle);
  if (count < 0) return FLUID_FAILED;
  if (!reader->image->read(reader->pos,
                           std::span(static_cast<std::uint8_t*>(buf), std::size_t(count)))) {
    // FluidSynth reports some short reads (of an empty file, say) with no word of its own.
    const std::uint64_t size = reader->image->size();
    // Tells a read past the end from one that fell on sample data after the source was released.
    // The position moves only when a read succeeds.
    if (reader->pos + std::uint64_t(count) > size)
      fluid_log(FLUID_ERR, "the file ends too early: %lld bytes wanted at byte %llu of %llu",
                static_cast<long long>(count), static_cast<unsigned long long>(reader->pos),
                static_cast<unsigned long long>(size));
    else
      fluid_log(FLUID_ERR, "the sample data is not at hand any more");
    return FLUID_FAILED;
  }
  reader->pos += std::uint64_t(count);
  return FLUID_OK;
}

int seek_image(void* handle, fluid_long_long_t offset, int origin) {
  auto* reader = static_cast<Reader*>(handle);
  fluid_long_long_t base = 0;
  if (origin == SEEK_CUR) base = fluid_long_long_t(reader->pos);
  else if (origin == SEEK_END) base = fluid_long_long_t(reader->image->size());
  else if (origin != SEEK_SET) return FLUID_FAILED;
  // A seek before the start is refused, but one past the end is accepted and the next read of any
  // bytes there fails.
  if (base + offset < 0) return FLUID_FAILED;
  reader->pos = std::uint64_t(base + offset);
  return FLUID_OK;
}

fluid_long_long_t tell_image(void* handle) {
  return fluid_long_long_t(static_cast<Reader*>(handle)->pos);
}

int close_image(void* handle) {
  delete static_cast<Reader*>(handle);
  return FLUID_OK;
}

}  // namespace

std::string image_name(const SoundFontImage& image) {
  // Atomic, so images named on different threads get different numbers. The address alone would
  // not do, as a later image can reuse that of a freed one.
  static std::atomic<unsigned long> sequence{0};
  // The longest tail is 20 decimal digits, the @ and 16 hexadecimal digits, 37 characters in all.
  char name[sizeof PREFIX + 48];
  std::snprintf(name, sizeof name, "%s%lu@%llx", PREFIX, ++sequence,
                static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(&image)));
  return name;
}

int load_image(fluid_synth_t* synth, const std::string& name) {
  fluid_sfloader_t* loader = new_fluid_defsfloader(fluid_synth_get_settings(synth));
  if (loader == nullptr) return FLUID_FAILED;
  fluid_sfloader_set_callbacks(loader, open_image, read_image, seek_image, tell_image,
                               close_image);
  fluid_synth_add_sfloader(synth, loader);  // the synthesizer owns it from here
  return fluid_synth_sfload(synth, name.c_str(), 1);
}

}  // namespace velloran::fluid
