#include <velloran/commands.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include <velloran/app_state.h>
#include <velloran/event_tap.h>
#include <velloran/key_path.h>
#include <velloran/pieces.h>
#include <velloran/replies.h>
#include <velloran/resources.h>
#include <velloran/settings.h>
#include <velloran/tray.h>
#include <velloran/window.h>

#include "args.h"
#include "json/read.h"
#include "system_commands.h"

namespace velloran {
namespace {

constexpr std::string_view NULL_ANSWER = "null";
// The page that says what keyboard access the program needs, opened in the desktop's browser.
constexpr std::string_view PERMISSION_HELP = "help/keyboard-access.html";

// One call being run: its name, its payload read at most once, and its answer.
class Call {
 public:
  Call(Shell& app, CommandCall& call) : shell(app), call_(call) {}

  Shell& shell;

  const std::string& name() const { return call_.name; }

  // The payload as JSON; null when it is not JSON. An empty payload has no members.
  args::Payload payload() {
    if (!parsed_) {
      json_ = parse_json(call_.payload.empty() ? "null" : call_.payload);
      parsed_ = true;
    }
    return json_ ? &*json_ : nullptr;
  }

  // An argument by its reader; an error answers the call with the shell's argument error.
  template <class Read>
  auto arg(Read read, std::string_view member) -> decltype(read(payload(), member)) {
    auto value = read(payload(), member);
    if (!value) {
      answer_error("invalid argument \"" + std::string(member) + "\" for command \"" + name() +
                   "\": " + value.error());
    }
    return value;
  }

  // The registered state; an error answers the call when there is none yet.
  std::shared_ptr<AppState> state() {
    auto s = shell.state();
    if (!s) {
      answer_error("command \"" + name() +
                   "\" needs the application state, which is not registered");
    }
    return s;
  }

  void answer(std::string_view json) { call_.answer(std::string(json)); }
  void answer_error(std::string text) { call_.answer(std::unexpected(std::move(text))); }
  void answer_result(const std::expected<void, std::string>& result) {
    if (result) {
      answer(NULL_ANSWER);
    } else {
      answer_error(result.error());
    }
  }

 private:
  CommandCall& call_;
  std::optional<JsonValue> json_;
  bool parsed_ = false;
};

// Commands of the reading, sound and background groups.

void bootstrap(Call& c) {
  if (auto state = c.state()) c.answer(bootstrap_json(bootstrap_info(*state)));
}

void get_state_command(Call& c) {
  if (auto state = c.state()) c.answer(state_json(get_state(c.shell, *state)));
}

void set_enabled_command(Call& c) {
  const auto on = c.arg(args::read_bool, "enabled");
  if (!on) return;
  set_enabled(c.shell, *on);
  c.answer(NULL_ANSWER);
}

void set_instrument(Call& c) {
  const auto state = c.state();
  if (!state) return;
  const auto id = c.arg(args::read_text, "id");
  if (!id) return;
  bool known = false;
  state->engine->prepare_instrument(*id);
  with_engine(*state, [&](Engine& e) { known = e.set_instrument(*id); });
  if (!known) return c.answer_error("unknown instrument");
  state->settings.with([&](Settings& s) { s.instrument = *id; });
  save_settings(*state);
  c.answer(NULL_ANSWER);
}

void set_layout(Call& c) {
  const auto state = c.state();
  if (!state) return;
  const auto layout = c.arg(args::read_layout, "layout");
  if (!layout) return;
  with_engine(*state, [&](Engine& e) { e.set_layout(*layout); });
  state->settings.with([&](Settings& s) { s.layout = *layout; });
  save_settings(*state);
  c.answer(NULL_ANSWER);
}

void set_volume(Call& c, void (Engine::*set)(float), float Settings::*field) {
  const auto state = c.state();
  if (!state) return;
  const auto volume = c.arg(args::read_number, "volume");
  if (!volume) return;
  float v = 0;
  with_engine(*state, [&](Engine& e) {
    v = clamp_volume(*volume);
    (e.*set)(v);
  });
  state->settings.with([&](Settings& s) { s.*field = v; });
  save_settings(*state);
  c.answer(NULL_ANSWER);
}

void set_backing(Call& c) {
  const auto state = c.state();
  if (!state) return;
  const auto style = c.arg(args::read_style, "style");
  if (!style) return;
  if (!*style) {
    stop_backing(*state);
    return c.answer(NULL_ANSWER);
  }
  state->engine->prepare_backing(**style);
  with_engine(*state, [&](Engine& e) {
    e.set_backing(*style);
    e.set_transpose(0);
  });
  state->current_piece.set(std::nullopt);
  state->settings.with([&](Settings& s) { s.backing_style = *style; });
  save_settings(*state);
  state->audio.wake();
  c.answer(NULL_ANSWER);
}

void play_piece(Call& c) {
  const auto state = c.state();
  if (!state) return;
  const auto id = c.arg(args::read_text, "id");
  if (!id) return;
  c.answer_result(start_piece(*state, *id));
}

void set_follow_typing(Call& c) {
  const auto state = c.state();
  if (!state) return;
  const auto follow = c.arg(args::read_bool, "follow");
  if (!follow) return;
  with_engine(*state, [&](Engine& e) { e.set_follow_typing(*follow); });
  state->settings.with([&](Settings& s) { s.follow_typing = *follow; });
  save_settings(*state);
  state->audio.wake();
  c.answer(NULL_ANSWER);
}

void set_match_key(Call& c) {
  const auto state = c.state();
  if (!state) return;
  const auto on = c.arg(args::read_bool, "on");
  if (!on) return;
  state->settings.with([&](Settings& s) { s.match_key = *on; });
  save_settings(*state);
  const auto current = state->current_piece.get();
  const PieceInfo* piece = current ? find_piece(state->pieces, *current) : nullptr;
  const std::int32_t t = piece ? piece_transpose(*piece, *on) : 0;
  with_engine(*state, [&](Engine& e) { e.set_transpose(t); });
  c.answer(NULL_ANSWER);
}

// The key, settings and system commands.

void screen_key_command(Call& c) {
  const auto state = c.state();
  if (!state) return;
  const auto code = c.arg(args::read_text, "code");
  if (!code) return;
  const auto down = c.arg(args::read_bool, "down");
  if (!down) return;
  screen_key(*state, c.shell, *code, *down);
  c.answer(NULL_ANSWER);
}

void set_autostart(Call& c) {
  const auto state = c.state();
  if (!state) return;
  const auto on = c.arg(args::read_bool, "on");
  if (!on) return;
  const auto outcome = *on ? c.shell.autostart_enable() : c.shell.autostart_disable();
  state->settings.with([](Settings& s) { s.autostart_set = true; });
  save_settings(*state);
  c.answer_result(outcome);
}

void set_welcomed(Call& c) {
  const auto state = c.state();
  if (!state) return;
  state->settings.with([](Settings& s) { s.welcomed = true; });
  save_settings(*state);
  c.answer(NULL_ANSWER);
}

void request_permission(Call& c) {
  const auto state = c.state();
  if (!state) return;
  // Linux asks nobody: asking checks the access again, a readable keyboard under Wayland.
  const auto access = c.shell.keyboard_access();
  const bool granted = access && access->request_listen_access();
  if (granted) start_keyboard_listener(state, c.shell);
  c.answer(granted ? "true" : "false");
}

void open_permission_settings(Call& c) {
  open_in_desktop(resolve_resource(c.shell, PERMISSION_HELP));
  c.answer(NULL_ANSWER);
}

void restart_app(Call& c) { c.shell.restart(); }

void hide(Call& c) {
  hide_window(c.shell);
  c.answer(NULL_ANSWER);
}

void quit_app(Call& c) {
  quit(c.shell);
  c.answer(NULL_ANSWER);
}

struct Command {
  std::string_view name;
  void (*run)(Call&);
};

constexpr std::array<Command, 19> COMMANDS = {{
    {"bootstrap", bootstrap},
    {"get_state", get_state_command},
    {"set_enabled", set_enabled_command},
    {"set_instrument", set_instrument},
    {"set_layout", set_layout},
    {"set_key_volume",
     [](Call& c) { set_volume(c, &Engine::set_key_volume, &Settings::key_volume); }},
    {"set_backing_volume",
     [](Call& c) { set_volume(c, &Engine::set_backing_volume, &Settings::backing_volume); }},
    {"set_backing", set_backing},
    {"play_piece", play_piece},
    {"set_follow_typing", set_follow_typing},
    {"set_match_key", set_match_key},
    {"screen_key", screen_key_command},
    {"set_autostart", set_autostart},
    {"set_welcomed", set_welcomed},
    {"request_permission", request_permission},
    {"open_permission_settings", open_permission_settings},
    {"restart_app", restart_app},
    {"hide", hide},
    {"quit_app", quit_app},
}};

}  // namespace

bool dispatch_command(Shell& shell, CommandCall& call) {
  const auto it = std::ranges::find(COMMANDS, std::string_view(call.name), &Command::name);
  if (it == COMMANDS.end()) return false;
  Call c(shell, call);
  it->run(c);
  return true;
}

}  // namespace velloran
