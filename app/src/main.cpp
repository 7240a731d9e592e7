// The program's entry: builds the desktop shell with its facilities and handlers, and runs
// its event loop with setup as the first step.

#include <QApplication>
#include <QLoggingCategory>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <velloran/commands.h>
#include <velloran/setup.h>
#include <velloran/tray.h>
#include <velloran/window.h>

#include "display.h"
#include "graphics.h"
#include "page_sandbox.h"
#include "page_scheme.h"
#include "qt_shell.h"

namespace {

constexpr int COULD_NOT_START = 101;

int could_not_start(const std::string& reason) {
  std::fprintf(stderr, "Velloran could not start: %s\n", reason.c_str());
  return COULD_NOT_START;
}

}  // namespace

int main(int argc, char** argv) {
  if (auto display = velloran::prepare_display(); !display) return could_not_start(display.error());
  // The web engine describes its graphics set-up at every start unless told not to;
  // QT_LOGGING_RULES still has the last word.
  QLoggingCategory::setFilterRules("qt.webenginecontext.debug=false\nqt.webenginecontext.info=false");
  velloran::prepare_graphics();
  std::optional<std::string> sandbox_note = velloran::prepare_page_sandbox();
  velloran::register_page_scheme();
  QApplication app(argc, argv);
  QApplication::setApplicationName("velloran");
  QApplication::setApplicationDisplayName("Velloran");
  QApplication::setQuitOnLastWindowClosed(false);

  std::vector<std::string> args;
  for (int i = 0; i < argc; ++i) args.emplace_back(argv[i]);

  velloran::ShellConfig config;
  config.arguments = QApplication::arguments();
  if (sandbox_note) config.startup_notes.push_back(std::move(*sandbox_note));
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

  const int code = (*shell)->run(
      [&](velloran::Shell& s) { return velloran::setup(s, args); },
      [](velloran::Shell& s, velloran::RunEvent& event) { velloran::handle_run_event(s, event); });
  // The program's threads run to the end of the process and use the shell and the state;
  // nothing is torn down under them. The web engine's processes end with ours.
  std::fflush(nullptr);
  std::_Exit(code);
}
