#include "graphics.h"

#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QString>
#include <QtGlobal>

#include <cstdlib>
#include <mutex>

namespace velloran {

namespace {

// Qt takes a plain function as its message handler: the one before ours lives here.
QtMessageHandler next_handler = nullptr;
std::once_flag handler_installed;

// With no OpenGL on purpose, Qt and the web engine each say at start that they found none.
bool says_there_is_no_opengl(const QString& message) {
  return message.startsWith("QXcbIntegration: Cannot create platform OpenGL context") ||
         message.trimmed() == "No suitable graphics backend found";
}

void without_opengl_notices(QtMsgType type, const QMessageLogContext& context,
                            const QString& message) {
  if (type == QtWarningMsg && says_there_is_no_opengl(message)) return;
  if (next_handler) next_handler(type, context, message);
}

}  // namespace

void prepare_graphics() {
  // The web engine's view is a Qt Quick scene: the software renderer needs no GL context.
  QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
  const char* chosen = std::getenv("QT_XCB_GL_INTEGRATION");
  if (chosen && chosen[0] != '\0') return;
  setenv("QT_XCB_GL_INTEGRATION", "none", 1);
  std::call_once(handler_installed,
                 [] { next_handler = qInstallMessageHandler(without_opengl_notices); });
}

}  // namespace velloran
