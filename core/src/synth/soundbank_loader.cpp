#include "soundbank_loader.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace velloran::fluid {

namespace {

// FluidSynth opens a font by name only, so the name carries the address of the file being
// loaded. It lies below a path that cannot be a directory, so that no real file answers
// to it when FluidSynth's own loader tries the name after ours; and a sequence number
// keeps it unique, because FluidSynth's sample cache matches fonts by name.
constexpr char PREFIX[] = "/dev/null/velloran-soundbank-";

struct File {
  std::uint64_t size;
  const ByteSource* source;
};

struct Reader {
  const File* file;
  std::uint64_t pos = 0;
};

void* open_file(const char* name) {
  if (name == nullptr || std::strncmp(name, PREFIX, sizeof PREFIX - 1) != 0) return nullptr;
  const char* at = std::strrchr(name, '@');
  if (at == nullptr) return nullptr;
  const auto address = static_cast<std::uintptr_t>(std::strtoull(at + 1, nullptr, 16));
  return new Reader{reinterpret_cast<const File*>(address)};
}

int read_file(void* buf, fluid_long_long_t count, void* handle) {
  auto* reader = static_cast<Reader*>(handle);
  const std::uint64_t size = reader->file->size;
  if (count < 0) return FLUID_FAILED;
  const auto n = std::uint64_t(count);
  if (reader->pos > size || n > size - reader->pos) {
    // FluidSynth reports some short reads (of an empty file, say) with no word of its own.
    fluid_log(FLUID_ERR, "the file ends too early: %llu bytes wanted at byte %llu of %llu",
              static_cast<unsigned long long>(n), static_cast<unsigned long long>(reader->pos),
              static_cast<unsigned long long>(size));
    return FLUID_FAILED;
  }
  if (!(*reader->file->source)(reader->pos, std::span(static_cast<std::uint8_t*>(buf), n))) {
    fluid_log(FLUID_ERR, "read error: %s", std::strerror(errno));
    return FLUID_FAILED;
  }
  reader->pos += n;
  return FLUID_OK;
}

int seek_file(void* handle, fluid_long_long_t offset, int origin) {
  auto* reader = static_cast<Reader*>(handle);
  fluid_long_long_t base = 0;
  if (origin == SEEK_CUR) base = fluid_long_long_t(reader->pos);
  else if (origin == SEEK_END) base = fluid_long_long_t(reader->file->size);
  else if (origin != SEEK_SET) return FLUID_FAILED;
  if (base + offset < 0) return FLUID_FAILED;
  reader->pos = std::uint64_t(base + offset);
  return FLUID_OK;
}

fluid_long_long_t tell_file(void* handle) {
  return fluid_long_long_t(static_cast<Reader*>(handle)->pos);
}

int close_file(void* handle) {
  delete static_cast<Reader*>(handle);
  return FLUID_OK;
}

}  // namespace

int load_font(fluid_synth_t* synth, std::uint64_t size, const ByteSource& source) {
  static std::atomic<unsigned long> sequence{0};
  const File file{size, &source};
  char name[sizeof PREFIX + 48];
  std::snprintf(name, sizeof name, "%s%lu@%llx", PREFIX, ++sequence,
                static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(&file)));
  fluid_sfloader_t* loader = new_fluid_defsfloader(fluid_synth_get_settings(synth));
  if (loader == nullptr) return FLUID_FAILED;
  fluid_sfloader_set_callbacks(loader, open_file, read_file, seek_file, tell_file, close_file);
  fluid_synth_add_sfloader(synth, loader);  // the synthesizer owns it from here
  return fluid_synth_sfload(synth, name, 1);
}

}  // namespace velloran::fluid
