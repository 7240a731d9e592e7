/*
 * Declares the page's scheme, builds its URLs and answers its requests from the embedded assets. A
 * request has to pass the checks of method, host and path; its asset is then unpacked, given the
 * policy if it is HTML, and sent. Each path through the handler ends in one reply or one failure.
 */
#include "page_scheme.h"

#include <QBuffer>
#include <QUrl>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

#include "page_policy.h"

namespace velloran {

namespace {
constexpr char PAGE_HOST[] = "app";
}

QUrl page_url(const char* path) {
  QUrl url;
  url.setScheme(PAGE_SCHEME);
  url.setHost(PAGE_HOST);
  url.setPath(QString::fromUtf8(path));
  return url;
}

void register_page_scheme() {
  QWebEngineUrlScheme scheme(PAGE_SCHEME);
  // With this syntax a URL has a host but no port.
  scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
  scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::LocalAccessAllowed);
  QWebEngineUrlScheme::registerScheme(scheme);
}

PageSchemeHandler::PageSchemeHandler(std::span<const PageAsset> assets, QObject* parent)
    : QWebEngineUrlSchemeHandler(parent), assets_(assets) {}

void PageSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
  const QUrl url = job->requestUrl();
  if (job->requestMethod() != "GET") {
    job->fail(QWebEngineUrlRequestJob::RequestDenied);
    return;
  }
  if (url.host() != PAGE_HOST) {
    job->fail(QWebEngineUrlRequestJob::UrlNotFound);
    return;
  }
  const QByteArray path = url.path().toUtf8();
  // The path is matched as it stands: "/" is not turned into "/index.html".
  const PageAsset* asset =
      find_page_asset(assets_, std::string_view(path.constData(), static_cast<std::size_t>(path.size())));
  if (!asset) {
    job->fail(QWebEngineUrlRequestJob::UrlNotFound);
    return;
  }
  auto bytes = decompress_page_asset(*asset);
  if (!bytes) {
    job->fail(QWebEngineUrlRequestJob::RequestFailed);
    return;
  }
  if (asset->mime == "text/html") *bytes = with_security_policy(*bytes);
  // The engine reads the buffer after this method has returned, so the job owns it, and the data
  // is copied out of the local string.
  auto* buffer = new QBuffer(job);
  buffer->setData(QByteArray(bytes->data(), static_cast<qsizetype>(bytes->size())));
  buffer->open(QIODevice::ReadOnly);
  job->reply(QByteArray(asset->mime.data(), static_cast<qsizetype>(asset->mime.size())), buffer);
}

}  // namespace velloran
