#include <velloran/soundbank.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <optional>
#include <system_error>
#include <thread>

#include <velloran/unique_fd.h>

#include "fluid_synth_log.h"
#include "fluid_synth_settings.h"
#include "midi_messages.h"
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

// How a bank reads its file: every sample at the load, or, for a file it keeps open, the
// samples of each preset when a synthesizer first selects it.
enum class Samples { AtLoad, OnSelect };

// Channels of a holder: each keeps one preset loaded.
constexpr int HOLDER_CHANNELS = 256;
// Channels 0 to 15 keep the presets a synthesizer's channels start on.
constexpr int FIRST_KEEPING_CHANNEL = 16;

// The preset a channel selecting `id` gets, with FluidSynth's fallbacks for a missing one.
fluid_preset_t* find_preset(fluid_sfont_t* font, PresetId id) {
  if (fluid_preset_t* found = fluid_sfont_get_preset(font, id.bank, id.program)) return found;
  if (id.bank == PERCUSSION_BANK) return fluid_sfont_get_preset(font, PERCUSSION_BANK, 0);
  if (fluid_preset_t* found = fluid_sfont_get_preset(font, 0, id.program)) return found;
  return fluid_sfont_get_preset(font, 0, 0);
}

using Loaded = std::expected<std::unique_ptr<FontHolder>, std::string>;

// The smallest synthesizer there is, holding the font `load` gives it.
template <class Load>
Loaded load_holder(Samples samples, Load load) {
  fluid::LogCapture log;
  fluid_settings_t* settings = fluid::new_settings(44100.0, 1, false);
  if (samples == Samples::OnSelect &&
      (fluid_settings_setint(settings, "synth.dynamic-sample-loading", 1) != FLUID_OK ||
       fluid_settings_setint(settings, "synth.midi-channels", HOLDER_CHANNELS) != FLUID_OK))
    fluid::fail("rejected the settings of a holder of dynamically loaded samples");
  fluid_synth_t* holder = new_fluid_synth(settings);
  if (holder == nullptr) fluid::fail(log.description());
  const int id = load(holder);
  fluid_sfont_t* font = id == FLUID_FAILED ? nullptr : fluid_synth_get_sfont_by_id(holder, id);
  if (font == nullptr) {
    delete_fluid_synth(holder);
    delete_fluid_settings(settings);
    std::string description = log.description();
    return failure(description.empty() ? "not a SoundFont 2 file" : description);
  }
  return std::make_unique<FontHolder>(settings, holder, font);
}

// A holder of the kept file's font, reading each preset's samples when it is selected.
Loaded load_file_holder(const fluid::KeptFile& file) {
  return load_holder(Samples::OnSelect, [&](fluid_synth_t* h) { return fluid::load_font(h, file); });
}

std::expected<std::shared_ptr<const SoundBank>, std::string> load_here(
    std::uint64_t size, fluid::ByteSource source, Samples samples) {
  if (declares_compressed_samples(size, source))
    return failure("compressed (SoundFont 3) sample data is not supported");
  if (samples == Samples::AtLoad) {
    auto main =
        load_holder(samples, [&](fluid_synth_t* h) { return fluid::load_font(h, size, source); });
    if (!main) return std::unexpected(main.error());
    return std::make_shared<const SoundBank>(std::move(*main));
  }
  auto file = fluid::keep_file(size, std::move(source));
  auto main = load_file_holder(*file);
  if (!main) return std::unexpected(main.error());
  return std::make_shared<const SoundBank>(std::move(*main), std::move(file));
}

// FluidSynth prepares the samples with an OpenMP team, which belongs to the thread that
// loads and would wait on, idle, for the life of the process; a thread of the load's own
// takes the team with it when it ends.
std::expected<std::shared_ptr<const SoundBank>, std::string> load(
    std::uint64_t size, fluid::ByteSource source, Samples samples) {
  std::optional<std::expected<std::shared_ptr<const SoundBank>, std::string>> result;
  std::thread([&] { result = load_here(size, std::move(source), samples); }).join();
  return std::move(*result);
}

}  // namespace

FontHolder::FontHolder(fluid_settings_t* s, fluid_synth_t* h, fluid_sfont_t* f)
    : settings(s), holder(h), font(f), next_channel(FIRST_KEEPING_CHANNEL) {
  const int channels = fluid_synth_count_midi_channels(holder);
  kept.reserve(std::size_t(std::max(channels, FIRST_KEEPING_CHANNEL)));
  // The load selected the presets every channel starts on; the first channels keep them.
  for (int channel : {0, midi::DRUM_CHANNEL})
    if (fluid_preset_t* preset = fluid_synth_get_channel_preset(holder, channel))
      kept.push_back(preset);
}

FontHolder::~FontHolder() {
  delete_fluid_synth(holder);
  delete_fluid_settings(settings);
}

bool FontHolder::keeps(fluid_preset_t* preset) const {
  return std::find(kept.begin(), kept.end(), preset) != kept.end();
}

void FontHolder::keep(fluid_preset_t* preset) {
  if (preset == nullptr || keeps(preset)) return;
  if (next_channel >= fluid_synth_count_midi_channels(holder)) return;
  fluid_synth_program_select(holder, next_channel++, fluid_sfont_get_id(font),
                             fluid_preset_get_banknum(preset), fluid_preset_get_num(preset));
  kept.push_back(preset);
}

SoundBank::SoundBank(std::unique_ptr<FontHolder> main) : main_(std::move(main)) {}

SoundBank::SoundBank(std::unique_ptr<FontHolder> main, std::shared_ptr<const fluid::KeptFile> file)
    : file_(std::move(file)),
      main_(std::move(main)),
      prefetched_(std::make_unique<std::atomic<bool>[]>(FLAGGED_BANKS * PROGRAMS)) {
  // What the load selected is read and kept already: nothing to read ahead for it.
  for (fluid_preset_t* preset : main_->kept)
    if (std::atomic<bool>* flag = prefetched_flag(preset)) flag->store(true);
}

SoundBank::~SoundBank() = default;

void SoundBank::attach(fluid_synth_t* synth) const {
  fluid_sfont_t* proxy = new_fluid_sfont(proxy_name, proxy_preset, proxy_iteration_start,
                                         proxy_iteration_next, proxy_free);
  if (proxy == nullptr) fluid::fail("out of memory");
  fluid_sfont_set_data(proxy, main_->font);
  if (fluid_synth_add_sfont(synth, proxy) == FLUID_FAILED) {
    delete_fluid_sfont(proxy);
    fluid::fail("the SoundFont was refused");
  }
}

std::atomic<bool>* SoundBank::prefetched_flag(fluid_preset_t* preset) const {
  const int bank = fluid_preset_get_banknum(preset);
  const int program = fluid_preset_get_num(preset);
  if (bank < 0 || bank >= FLAGGED_BANKS || program < 0 || program >= PROGRAMS) return nullptr;
  return &prefetched_[std::size_t(bank * PROGRAMS + program)];
}

void SoundBank::hold(fluid_preset_t* preset) const {
  if (!file_ || preset == nullptr || main_->keeps(preset)) return;
  const std::atomic<bool>* flag = prefetched_flag(preset);
  if (flag == nullptr || !flag->load(std::memory_order_acquire)) {
    const PresetId id{fluid_preset_get_banknum(preset), fluid_preset_get_num(preset)};
    prefetch(std::span(&id, 1));
  }
  main_->keep(preset);
}

void SoundBank::hold(std::span<const PresetId> presets) const {
  if (!file_) return;
  for (const PresetId& id : presets) hold(find_preset(main_->font, id));
}

FontHolder* SoundBank::prefetching() const {
  if (prefetch_ || prefetch_failed_) return prefetch_.get();
  // On a thread of its own, as the first load, so that no OpenMP team stays behind.
  std::thread([this] {
    if (auto loaded = load_file_holder(*file_)) prefetch_ = std::move(*loaded);
  }).join();
  // The file read once and fails now: a hold then reads on its own.
  prefetch_failed_ = prefetch_ == nullptr;
  return prefetch_.get();
}

void SoundBank::prefetch(std::span<const PresetId> presets) const {
  if (!file_) return;
  std::lock_guard lock(prefetch_mutex_);
  for (const PresetId& id : presets) {
    // The two fonts find presets of the same bank and program, so the bank's own font, whose
    // presets never change, names the flag.
    fluid_preset_t* preset = find_preset(main_->font, id);
    if (preset == nullptr) continue;
    std::atomic<bool>* flag = prefetched_flag(preset);
    if (flag != nullptr && flag->load(std::memory_order_acquire)) continue;
    FontHolder* ahead = prefetching();
    if (ahead == nullptr) return;
    ahead->keep(find_preset(ahead->font, id));
    if (flag != nullptr) flag->store(true, std::memory_order_release);
  }
}

void prefetch_presets(const SoundBank& bank, std::span<const PresetId> presets) {
  bank.prefetch(presets);
}

void hold_presets(const SoundBank& bank, std::span<const PresetId> presets) { bank.hold(presets); }

std::expected<std::shared_ptr<const SoundBank>, std::string> load_soundfont(
    std::span<const std::uint8_t> bytes) {
  // The caller's bytes may be gone after the call, so every sample is read now.
  return load(
      bytes.size(),
      [bytes](std::uint64_t offset, std::span<std::uint8_t> out) {
        if (offset > bytes.size() || out.size() > bytes.size() - offset) return false;
        std::memcpy(out.data(), bytes.data() + offset, out.size());
        return true;
      },
      Samples::AtLoad);
}

std::expected<std::shared_ptr<const SoundBank>, std::string> load_soundfont_file(
    const std::string& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return failure(path + ": " + error_text(errno));
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return failure(path + ": " + error_text(errno));
  // Read straight into FluidSynth's buffers: the process never holds the file's bytes.
  // The file stays open with the bank, closed with the last reader that may still read it;
  // the bank reads a preset's samples when it is chosen.
  auto file = std::make_shared<const UniqueFd>(std::move(fd));
  return load(
      std::uint64_t(info.st_size),
      [file](std::uint64_t offset, std::span<std::uint8_t> out) {
        while (!out.empty()) {
          const ssize_t n = ::pread(file->get(), out.data(), out.size(), off_t(offset));
          if (n < 0 && errno == EINTR) continue;
          if (n == 0) errno = EIO;  // the file shrank under us
          if (n <= 0) return false;
          out = out.subspan(std::size_t(n));
          offset += std::uint64_t(n);
        }
        return true;
      },
      Samples::OnSelect);
}

}  // namespace velloran
