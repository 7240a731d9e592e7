#include "page_view.h"

#include <QCoreApplication>
#include <QFile>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>

#include "page_bridge.h"
#include "page_scheme.h"
#include "widget_page.h"
#include "widget_window.h"

// The shell's own resources live in a static library, which Qt does not register by itself.
static void init_shell_resources() { Q_INIT_RESOURCE(resources); }

namespace velloran {

namespace {

// A resource that cannot be opened gives an empty string, not an error.
QString resource_text(const char* path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(file.readAll());
}

}  // namespace

void load_page(WidgetWindow& window, PageBridge& bridge, std::span<const PageAsset> assets) {
  init_shell_resources();
  // Off the record, and outliving every page that uses it.
  auto* profile = new QWebEngineProfile(QCoreApplication::instance());
  profile->installUrlSchemeHandler(PAGE_SCHEME, new PageSchemeHandler(assets, profile));
  auto* page = new WidgetPage(profile, &window);
  page->setBackgroundColor(Qt::transparent);
  page->settings()->setAttribute(QWebEngineSettings::FocusOnNavigationEnabled, true);

  QWebEngineScript bridge_script;
  bridge_script.setName("velloran-bridge");
  bridge_script.setInjectionPoint(QWebEngineScript::DocumentCreation);
  bridge_script.setWorldId(QWebEngineScript::MainWorld);
  bridge_script.setRunsOnSubFrames(false);
  bridge_script.setSourceCode(resource_text(":/qtwebchannel/qwebchannel.js") + "\n" +
                              resource_text(":/velloran/bridge.js"));
  page->scripts().insert(bridge_script);

  auto* channel = new QWebChannel(page);
  channel->registerObject("velloran", &bridge);
  page->setWebChannel(channel);

  window.setPage(page);
  page->load(page_url("/index.html"));
}

}  // namespace velloran
