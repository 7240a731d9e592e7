#pragma once

#include <QString>
#include <QVariant>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>

class QApplication;
class QWebEnginePage;

namespace velloran::testing {

class XvfbServer;

// A private X server, runtime, home and configuration folder, and the QApplication the
// shell runs in. Create one per test program, before anything of Qt.
class QtHarness {
 public:
  QtHarness();
  ~QtHarness();

  const std::filesystem::path& home() const { return home_; }

 private:
  std::unique_ptr<XvfbServer> xvfb_;
  std::filesystem::path root_;
  std::filesystem::path home_;
  std::unique_ptr<QApplication> app_;
};

// Spins the event loop until `done` holds or the time runs out; gives `done()`.
bool spin_until(const std::function<bool()>& done,
                std::chrono::milliseconds limit = std::chrono::seconds(20));

// Runs `script` in the page and gives its value, spinning the event loop meanwhile.
QVariant run_js(QWebEnginePage& page, const QString& script);

// Spins until `script` is truthy in the page.
bool js_eventually(QWebEnginePage& page, const QString& script,
                   std::chrono::milliseconds limit = std::chrono::seconds(20));

}  // namespace velloran::testing
