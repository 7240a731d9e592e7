#include "soundbank_loader.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>

namespace velloran::fluid {

namespace {

// FluidSynth opens a font by name only, so the name carries a sequence number, and the
// file being loaded under that number is found in a registry for the length of the load.
// The name lies below a path that cannot be a directory, so that no real file answers
// to it when FluidSynth's own loader tries the name after ours; and the number keeps it
// unique, because FluidSynth's sample cache matches fonts by name.
constexpr std::string_view PREFIX = "/dev/null/velloran-soundbank-";

struct File {
  std::uint64_t size;
  const ByteSource* source;
};

// FluidSynth parses a font's tables in reads of one to four bytes; they are served from a
// window over the file. Reads as large as the window (the sample data) go straight into
// FluidSynth's buffer, so the samples are never held twice.
constexpr std::size_t WINDOW = 64 * 1024;

struct Reader {
  explicit Reader(const File* f) : file(f) {}
  const File* file;
  std::uint64_t pos = 0;
  std::uint64_t window_start = 0;
  std::size_t window_size = 0;  // bytes of the file at window_start held in `window`
  std::array<std::uint8_t, WINDOW> window{};
};

bool read_through(const File& file, std::uint64_t offset, std::span<std::uint8_t> out) {
  if ((*file.source)(offset, out)) return true;
  const std::string text = std::error_code(errno, std::system_category()).message();
  fluid_log(FLUID_ERR, "read error: %s", text.c_str());
  return false;
}

// Copies `out.size()` bytes at the reader's position, refilling the window when they lie
// outside it; the bytes are known to lie inside the file.
bool read_windowed(Reader& reader, std::span<std::uint8_t> out) {
  if (out.size() >= WINDOW) return read_through(*reader.file, reader.pos, out);
  if (reader.pos < reader.window_start ||
      reader.pos + out.size() > reader.window_start + reader.window_size) {
    const auto size = static_cast<std::size_t>(
        std::min<std::uint64_t>(WINDOW, reader.file->size - reader.pos));
    reader.window_size = 0;
    if (!read_through(*reader.file, reader.pos, std::span(reader.window.data(), size)))
      return false;
    reader.window_start = reader.pos;
    reader.window_size = size;
  }
  std::memcpy(out.data(), reader.window.data() + (reader.pos - reader.window_start), out.size());
  return true;
}

// Never destroyed, so that a load on some thread at exit still finds it.
struct Registry {
  std::mutex mutex;
  std::map<std::uint64_t, const File*> files;
};

Registry& registry() {
  static auto& instance = *new Registry;
  return instance;
}

// The file's entry in the registry while it loads.
class Registration {
 public:
  Registration(std::uint64_t number, const File& file) : number_(number) {
    std::lock_guard lock(registry().mutex);
    registry().files.emplace(number_, &file);
  }
  ~Registration() {
    std::lock_guard lock(registry().mutex);
    registry().files.erase(number_);
  }
  Registration(const Registration&) = delete;
  Registration& operator=(const Registration&) = delete;

 private:
  std::uint64_t number_;
};

void* open_file(const char* name) {
  if (name == nullptr) return nullptr;
  const std::string_view text(name);
  if (!text.starts_with(PREFIX)) return nullptr;
  const std::string_view digits = text.substr(PREFIX.size());
  std::uint64_t number = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  if (error != std::errc() || end != digits.data() + digits.size()) return nullptr;
  std::lock_guard lock(registry().mutex);
  const auto found = registry().files.find(number);
  if (found == registry().files.end()) return nullptr;
  return new Reader(found->second);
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
  if (!read_windowed(*reader, std::span(static_cast<std::uint8_t*>(buf), n))) return FLUID_FAILED;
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

namespace {

std::uint64_t next_number() {
  static std::atomic<std::uint64_t> sequence{0};
  return ++sequence;
}

int sfload(fluid_synth_t* synth, std::uint64_t number) {
  const std::string name = std::string(PREFIX) + std::to_string(number);
  fluid_sfloader_t* loader = new_fluid_defsfloader(fluid_synth_get_settings(synth));
  if (loader == nullptr) return FLUID_FAILED;
  fluid_sfloader_set_callbacks(loader, open_file, read_file, seek_file, tell_file, close_file);
  fluid_synth_add_sfloader(synth, loader);  // the synthesizer owns it from here
  return fluid_synth_sfload(synth, name.c_str(), 1);
}

}  // namespace

// The file's bytes and its entry in the registry, for as long as FluidSynth may open it.
class KeptFile {
 public:
  KeptFile(std::uint64_t size, ByteSource source)
      : number_(next_number()), source_(std::move(source)), file_{size, &source_},
        registration_(number_, file_) {}
  KeptFile(const KeptFile&) = delete;
  KeptFile& operator=(const KeptFile&) = delete;

  std::uint64_t number() const { return number_; }

 private:
  std::uint64_t number_;
  ByteSource source_;
  File file_;
  Registration registration_;
};

std::shared_ptr<const KeptFile> keep_file(std::uint64_t size, ByteSource source) {
  return std::make_shared<const KeptFile>(size, std::move(source));
}

int load_font(fluid_synth_t* synth, const KeptFile& file) { return sfload(synth, file.number()); }

int load_font(fluid_synth_t* synth, std::uint64_t size, const ByteSource& source) {
  const KeptFile file(size, source);  // kept for this load only
  return load_font(synth, file);
}

}  // namespace velloran::fluid
