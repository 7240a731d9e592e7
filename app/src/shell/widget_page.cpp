/*
 * Accepts a navigation only when scheme, host and port all equal those of page_url("/"); the path
 * is not compared.
 */
#include "widget_page.h"

#include <QUrl>

#include "page_scheme.h"

namespace velloran {

bool is_page_url(const QUrl& url) {
  const QUrl home = page_url("/");
  return url.scheme() == home.scheme() && url.host() == home.host() && url.port() == home.port();
}

bool WidgetPage::acceptNavigationRequest(const QUrl& url, NavigationType, bool) {
  return is_page_url(url);
}

}  // namespace velloran
