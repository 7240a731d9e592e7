#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <expected>
#include <optional>
#include <string>
#include <utility>

namespace velloran {

// Runs `f` on the main thread and gives its result: directly when called there, else
// through the event loop, waiting for it. `f` returns a std::expected with a text error.
template <class F>
auto on_main_thread(F&& f) -> decltype(f()) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return std::unexpected(std::string("the shell has stopped"));
  if (QThread::currentThread() == app->thread()) return f();
  std::optional<decltype(f())> result;
  const bool queued = QMetaObject::invokeMethod(
      app, [&result, &f] { result.emplace(f()); }, Qt::BlockingQueuedConnection);
  if (!queued || !result) return std::unexpected(std::string("the shell has stopped"));
  return std::move(*result);
}

}  // namespace velloran
