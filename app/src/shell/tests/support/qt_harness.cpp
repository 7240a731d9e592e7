#include "qt_harness.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QWebEnginePage>

#include <cstdlib>
#include <optional>

#include "graphics.h"
#include "page_sandbox.h"
#include "page_scheme.h"
#include "xvfb.h"

namespace velloran::testing {

namespace {
int argc_ = 1;
char argv0_[] = "velloran-test";
char* argv_[] = {argv0_, nullptr};
}  // namespace

QtHarness::QtHarness() : xvfb_(std::make_unique<XvfbServer>()) {
  char pattern[] = "/tmp/velloran-shell-XXXXXX";
  root_ = mkdtemp(pattern);
  home_ = root_ / "home";
  std::filesystem::create_directories(home_);
  std::filesystem::create_directories(root_ / "runtime");
  std::filesystem::permissions(root_ / "runtime", std::filesystem::perms::owner_all);
  setenv("DISPLAY", xvfb_->display().c_str(), 1);
  unsetenv("WAYLAND_DISPLAY");
  setenv("HOME", home_.c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (root_ / "runtime").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home_ / ".config").c_str(), 1);
  setenv("XDG_DATA_HOME", (home_ / ".local/share").c_str(), 1);
  // As the program does: tests run as root, where the engine will not start sandboxed.
  prepare_page_sandbox();
  setenv("QT_LOGGING_RULES", "qt.webenginecontext.debug=false;qt.webenginecontext.info=false", 1);
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  unsetenv("QT_XCB_GL_INTEGRATION");
  prepare_graphics();
  register_page_scheme();
  app_ = std::make_unique<QApplication>(argc_, argv_);
  QApplication::setQuitOnLastWindowClosed(false);
}

QtHarness::~QtHarness() {
  // The application goes before the X server it is connected to, and the folders go last, when
  // neither uses them any more.
  app_.reset();
  xvfb_.reset();
  std::error_code ignored;
  std::filesystem::remove_all(root_, ignored);
}

bool spin_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  QElapsedTimer timer;
  timer.start();
  // The condition is tested before the clock, so one met during the last slice still counts.
  while (!done()) {
    if (timer.elapsed() > limit.count()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

QVariant run_js(QWebEnginePage& page, const QString& script) {
  std::optional<QVariant> result;
  page.runJavaScript(script, [&result](const QVariant& value) { result = value; });
  spin_until([&] { return result.has_value(); });
  return result.value_or(QVariant());
}

bool js_eventually(QWebEnginePage& page, const QString& script, std::chrono::milliseconds limit) {
  // The double negation gives a JavaScript boolean: the string "0" is truthy in the page, but
  // QVariant would read it as false.
  return spin_until([&] { return run_js(page, "!!(" + script + ")").toBool(); }, limit);
}

}  // namespace velloran::testing
