#pragma once

#include <QWebEngineUrlSchemeHandler>

#include <span>

#include "page_assets.h"

class QUrl;

namespace velloran {

// The page's own origin: velloran://app/.
inline constexpr char PAGE_SCHEME[] = "velloran";
QUrl page_url(const char* path);

// Declares the scheme to the web engine; before the QApplication exists.
void register_page_scheme();

// Serves the embedded assets decompressed, HTML with the security policy in it.
class PageSchemeHandler : public QWebEngineUrlSchemeHandler {
  Q_OBJECT

 public:
  PageSchemeHandler(std::span<const PageAsset> assets, QObject* parent);
  void requestStarted(QWebEngineUrlRequestJob* job) override;

 private:
  std::span<const PageAsset> assets_;
};

}  // namespace velloran
