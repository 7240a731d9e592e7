#include <velloran/setup.h>

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>

#include <velloran/app_info.h>
#include <velloran/app_state.h>
#include <velloran/event_tap.h>
#include <velloran/program_hooks.h>
#include <velloran/quoted.h>
#include <velloran/resources.h>
#include <velloran/soundbank.h>
#include <velloran/tray.h>
#include <velloran/tray_icon.h>
#include <velloran/unique_fd.h>
#include <velloran/window.h>

#include "state/environment.h"

namespace velloran {

namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t SAMPLE_RATE = 44100;

struct Folders {
  fs::path log;
  fs::path settings;
};

std::expected<Folders, std::string> choose_folders(Shell& shell) {
  if (auto dir = env_value("VELLORAN_DATA_DIR")) return Folders{*dir, *dir};
  auto data = shell.data_dir();
  if (!data) return std::unexpected(data.error());
  auto config = shell.config_dir();
  if (!config) return std::unexpected(config.error());
  return Folders{*data, *config};
}

std::expected<void, std::string> create_folder(const fs::path& folder) {
  // The empty path is the current folder, which exists.
  if (folder.empty()) return {};
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return std::unexpected("could not create " + quoted_text(folder.native()) + ": " + ec.message());
  return {};
}

// Opens and reads a byte first, so that a file that cannot be read gives our own text;
// the loader then maps the file without a second copy of its samples.
std::expected<std::shared_ptr<const SoundBank>, std::string> read_soundfont(const fs::path& path) {
  const auto fail = [&](int error) {
    return std::unexpected("could not read the SoundFont at " + quoted_text(path.native()) + ": " +
                           std::generic_category().message(error));
  };
  {
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return fail(errno);
    char byte;
    if (::read(fd.get(), &byte, 1) < 0) return fail(errno);
  }
  return load_soundfont_file(path.native());
}

// Applies the settings to a new engine, writing the clamped volumes back.
void apply_settings(Engine& engine, Settings& s) {
  engine.set_enabled(s.enabled);
  if (!engine.set_instrument(s.instrument)) engine.set_instrument("piano");
  engine.set_layout(s.layout);
  s.key_volume = clamp_volume(s.key_volume);
  s.backing_volume = clamp_volume(s.backing_volume);
  engine.set_key_volume(s.key_volume);
  engine.set_backing_volume(s.backing_volume);
  engine.set_follow_typing(s.follow_typing);
  if (s.backing_style) engine.set_backing(s.backing_style);
}

std::expected<void, std::string> build_tray(Shell& shell, AppState& state,
                                            const SetupHooks& hooks) {
  const bool enabled = state.settings.with([](const Settings& s) { return s.enabled; });
  auto toggle = shell.create_check_item({"toggle", "Play notes while typing", true, {}}, enabled);
  if (!toggle) return std::unexpected(toggle.error());
  auto open = shell.create_item({"open", "Open Velloran", true, {}});
  if (!open) return std::unexpected(open.error());
  auto quit = shell.create_item({"quit", "Quit Velloran", true, {}});
  if (!quit) return std::unexpected(quit.error());
  auto separator = shell.create_separator();
  if (!separator) return std::unexpected(separator.error());
  const std::shared_ptr<MenuEntry> entries[] = {*toggle, *open, *separator, *quit};
  auto menu = shell.create_menu(entries);
  if (!menu) return std::unexpected(menu.error());
  state.toggle_item.set(*toggle);

  auto icon = shell.decode_png(tray_icon_png());
  if (!icon) return std::unexpected(icon.error());
  TrayIconSpec spec;
  spec.id = MAIN_TRAY;
  spec.tooltip = enabled ? TOOLTIP_ON : TOOLTIP_OFF;
  spec.menu = *menu;
  spec.menu_on_left_click = false;
  if (hooks.on_menu_event) {
    spec.on_menu_event = [&shell, handler = hooks.on_menu_event](const MenuEvent& event) {
      handler(shell, event);
    };
  }
  if (hooks.on_tray_event) {
    spec.on_tray_event = [&shell, handler = hooks.on_tray_event](const TrayEvent& event) {
      handler(shell, event);
    };
  }
  spec.icon = *icon;
  return shell.create_tray_icon(std::move(spec));
}

// A detached thread running `body`; a thread that cannot be made stops the program.
template <class Body>
void start_thread(const char* name, const char* failure, Body body) {
  try {
    std::thread([name, body = std::move(body)]() mutable {
      if (name) pthread_setname_np(pthread_self(), name);
      body();
    }).detach();
  } catch (const std::system_error& e) {
    std::fprintf(stderr, "%s%s%s\n", failure, *failure ? ": " : "", e.what());
    std::fflush(stderr);
    std::_Exit(101);
  }
}

// The log, or, after one line on stderr that says why, no log for this run.
LogFile open_run_log(const fs::path& path) {
  auto log = open_log(path);
  if (log) return std::move(*log);
  std::fprintf(stderr, "Velloran runs without a log: could not open %s: %s\n",
               quoted_text(path.native()).c_str(), log.error().c_str());
  std::fflush(stderr);
  return LogFile{};
}

// Ends start-up with `reason`, which also goes to the log for a user who started the
// program from the desktop and sees no terminal.
std::unexpected<std::string> fail_setup(LogFile& log, std::string reason) {
  write_log(log, reason);
  return std::unexpected(std::move(reason));
}

bool has_argument(std::span<const std::string> args, std::string_view wanted) {
  for (const std::string& a : args) {
    if (a == wanted) return true;
  }
  return false;
}

}  // namespace

std::expected<void, std::string> setup(Shell& shell, std::span<const std::string> args,
                                       const SetupHooks& hooks) {
  (void)shell.set_accessory_activation_policy();

  auto folders = choose_folders(shell);
  if (!folders) return std::unexpected(folders.error());
  if (auto created = create_folder(folders->log); !created) return created;
  LogFile log = open_run_log(folders->log / "velloran.log");
  write_log(log, "starting Velloran " + std::string(VERSION) + " on " + std::string(platform_name()));
  for (std::string& note : shell.startup_notes()) write_log(log, std::move(note));

  fs::path settings_path = folders->settings / "settings.json";
  LoadedSettings loaded = read_settings(settings_path);

  auto bank = read_soundfont(resolve_resource(shell, "soundfont/GeneralUser-GS.sf2"));
  if (!bank) return fail_setup(log, bank.error());

  fs::path pieces_dir = resolve_resource(shell, "pieces");
  std::vector<PieceInfo> pieces = load_pieces(pieces_dir);
  write_log(log, "loaded SoundFont and " + std::to_string(pieces.size()) + " pieces");

  auto engine = std::make_shared<SharedEngine>(std::move(*bank), SAMPLE_RATE);
  apply_settings(engine->engine, loaded.settings);
  AudioOutput audio = hooks.start_audio ? hooks.start_audio(engine) : AudioOutput::start(engine);

  const bool pin = env_present("VELLORAN_PIN");
  const auto hidden_at = std::chrono::steady_clock::now() - std::chrono::seconds(1);

  auto state = std::make_shared<AppState>(std::move(audio), std::move(settings_path),
                                          std::move(pieces), std::move(pieces_dir), engine,
                                          std::move(loaded.settings), std::move(log), pin,
                                          hidden_at, std::move(loaded.unread));
  shell.manage(state);

  if (auto tray = build_tray(shell, *state, hooks); !tray) {
    return fail_setup(state->log_file, tray.error());
  }

  if (Window* window = main_window(shell); window && hooks.on_window_event) {
    window->on_window_event([&shell, pin, handler = hooks.on_window_event](WindowEvent& event) {
      handler(shell, pin, event);
    });
  }

  const auto access = shell.keyboard_access();
  if (!access->preflight_listen_access() && !env_present("VELLORAN_NO_PROMPT")) {
    write_log(state->log_file, "keyboard permission not granted yet, asking");
    (void)access->request_listen_access();
  }

  if (hooks.start_keyboard_listener) hooks.start_keyboard_listener(state, shell);

  const bool autostart_set = state->settings.with([](const Settings& s) { return s.autostart_set; });
  if (!autostart_set && !env_present("VELLORAN_NO_AUTOSTART")) {
    if (auto enabled = shell.autostart_enable()) {
      write_log(state->log_file, "start at login enabled");
    } else {
      write_log(state->log_file, "could not enable start at login: " + enabled.error());
    }
    state->settings.with([](Settings& s) { s.autostart_set = true; });
    save_settings(*state);
  }

  if (hooks.housekeeping) {
    start_thread("housekeeping", "housekeeping thread starts",
                 [state, &shell, body = hooks.housekeeping] { body(state, shell); });
  }
  if (hooks.selftest && env_present("VELLORAN_SELFTEST")) {
    start_thread(nullptr, "", [state, &shell, body = hooks.selftest] { body(state, shell); });
  }

  const bool login_launch = has_argument(args, "--autostart") &&
                            state->settings.with([](const Settings& s) { return s.welcomed; }) &&
                            access->preflight_listen_access();
  if (!login_launch && hooks.show_at_launch) {
    start_thread(nullptr, "", [&shell, body = hooks.show_at_launch] { body(shell); });
  }
  return {};
}

std::expected<void, std::string> setup(Shell& shell, std::span<const std::string> args) {
  return setup(shell, args, program_hooks());
}

}  // namespace velloran
