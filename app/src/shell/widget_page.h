#pragma once

#include <QWebEnginePage>

namespace velloran {

// The widget's page. It stays on the program's own origin: the bridge is the program's
// commands, so no other document may load where it is offered.
class WidgetPage : public QWebEnginePage {
  Q_OBJECT

 public:
  WidgetPage(QWebEngineProfile* profile, QObject* parent) : QWebEnginePage(profile, parent) {}

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool main_frame) override;
};

// Whether `url` is one of the program's own page files.
bool is_page_url(const QUrl& url);

}  // namespace velloran
