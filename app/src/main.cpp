// The program's entry: builds the desktop shell with its facilities and handlers, and runs
// its event loop with setup as the first step.

#include <QApplication>

#include <cstdio>
#include <string>
#include <vector>

#include <velloran/commands.h>
#include <velloran/housekeeping.h>
#include <velloran/key_path.h>
#include <velloran/selftest.h>
#include <velloran/setup.h>
#include <velloran/tray.h>
#include <velloran/window.h>

#include "display.h"
#include "page_scheme.h"
#include "qt_shell.h"

namespace {

constexpr int COULD_NOT_START = 101;

int could_not_start(const std::string& reason) {
  std::fprintf(stderr, "Velloran could not start: %s\n", reason.c_str());
  return COULD_NOT_START;
}

velloran::SetupHooks hooks() {
  using namespace velloran;
  SetupHooks h;
  h.on_menu_event = [](Shell& shell, const MenuEvent& event) { handle_menu_event(shell, event); };
  h.on_tray_event = [](Shell& shell, const TrayEvent& event) { handle_tray_event(shell, event); };
  h.on_window_event = [](Shell& shell, bool pin, WindowEvent& event) {
    handle_window_event(shell, pin, event);
  };
  h.start_keyboard_listener = [](std::shared_ptr<AppState> state, Shell& shell) {
    start_keyboard_listener(state, shell);
  };
  h.housekeeping = [](std::shared_ptr<AppState> state, Shell& shell) {
    housekeeping(std::move(state), shell);
  };
  h.selftest = [](std::shared_ptr<AppState> state, Shell& shell) { selftest(std::move(state), shell); };
  h.show_at_launch = [](Shell& shell) { show_at_launch(shell); };
  return h;
}

}  // namespace

int main(int argc, char** argv) {
  if (auto display = velloran::prepare_display(); !display) return could_not_start(display.error());
  velloran::register_page_scheme();
  QApplication app(argc, argv);
  QApplication::setApplicationName("velloran");
  QApplication::setApplicationDisplayName("Velloran");
  QApplication::setQuitOnLastWindowClosed(false);

  std::vector<std::string> args;
  for (int i = 0; i < argc; ++i) args.emplace_back(argv[i]);

  velloran::ShellConfig config;
  config.arguments = QApplication::arguments();
  config.on_second_instance = [](velloran::Shell& shell, const QStringList& arguments,
                                 const QString& folder) {
    std::vector<std::string> texts;
    for (const QString& argument : arguments) texts.push_back(argument.toStdString());
    velloran::handle_second_instance(shell, texts, folder.toStdString());
  };
  config.on_command = [](velloran::Shell& shell, velloran::CommandCall& call) {
    return velloran::dispatch_command(shell, call);
  };
  auto shell = velloran::QtShell::build(std::move(config));
  if (!shell) return could_not_start(shell.error());
  // A running instance took this launch over.
  if (!*shell) return 0;

  const velloran::SetupHooks setup_hooks = hooks();
  return (*shell)->run(
      [&](velloran::Shell& s) { return velloran::setup(s, args, setup_hooks); },
      [](velloran::Shell& s, velloran::RunEvent& event) { velloran::handle_run_event(s, event); });
}
