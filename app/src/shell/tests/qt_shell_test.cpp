/*
 * Drives a real shell with a test page, a widget window and a tray icon, and looks at each from
 * outside: by script in the page, by X properties, and by simulated pointer input. The suite
 * builds one shell and waits for its page to load, and the tests share both. Much of the work is
 * asynchronous, so the main thread keeps its event loop turning with spin_until or js_eventually
 * until a result shows. Tests that show the window or set a handler undo that before they end.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QProcess>
#include <QWebEnginePage>

#include <atomic>
#include <thread>

#include "qt_harness.h"
#include "qt_shell.h"
#include "qt_tray.h"
#include "qt_window.h"
#include "widget_page.h"
#include "widget_window.h"
#include "xtest_pointer.h"

namespace velloran {
std::span<const PageAsset> test_page_assets();
}

namespace velloran::testing {
namespace {

// One shell for the whole program: it holds the user's single-instance lock.
class QtShellTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    harness = new QtHarness();
    ShellConfig config;
    config.arguments = {"velloran-test"};
    config.page = test_page_assets();
    // Returning true means the command was taken and will be answered, perhaps later. False lets
    // the shell reject the call as not found.
    config.on_command = [](Shell&, CommandCall& call) {
      if (call.name == "echo") {
        call.answer(call.payload);
        return true;
      }
      if (call.name == "fail") {
        // The quotes in the text show whether errors are escaped on their way into the page.
        call.answer(std::unexpected(std::string("bad \"thing\" 1")));
        return true;
      }
      if (call.name == "later") {
        // Answered from another thread, twice: the page hears the first answer.
        std::thread([answer = call.answer] {
          answer(std::string("1"));
          answer(std::string("2"));
        }).detach();
        return true;
      }
      return false;
    };
    auto built = QtShell::build(std::move(config));
    ASSERT_TRUE(built.has_value()) << built.error();
    ASSERT_NE(*built, nullptr);
    // The raw pointer takes over ownership; TearDownTestSuite deletes it.
    shell = built->release();
    // The cast gives null both for a missing window and for one of another type, so the next check
    // covers both.
    window = dynamic_cast<QtWindow*>(shell->webview_window("main"));
    ASSERT_NE(window, nullptr);
    page = window->widget().page();
    // Waits until the page's module has run and its fetch has settled, so that no test starts on a
    // half-loaded page.
    ASSERT_TRUE(js_eventually(*page, "window.moduleRan && window.fetchResult"));
  }
  // Teardown runs in the reverse order of setup, as the shell was built while the harness was in
  // place.
  static void TearDownTestSuite() {
    delete shell;
    delete harness;
  }

  static inline QtHarness* harness = nullptr;
  static inline QtShell* shell = nullptr;
  static inline QtWindow* window = nullptr;
  static inline QWebEnginePage* page = nullptr;
};

TEST_F(QtShellTest, WidgetWindowIsAFixedFramelessToolWindowHiddenAtStart) {
  WidgetWindow& widget = window->widget();
  EXPECT_FALSE(widget.isVisible());
  EXPECT_EQ(widget.size(), QSize(388, 660));
  // Equal minimum and maximum sizes are what make the window fixed.
  EXPECT_EQ(widget.minimumSize(), widget.maximumSize());
  const Qt::WindowFlags flags = widget.windowFlags();
  EXPECT_TRUE(flags.testFlag(Qt::FramelessWindowHint));
  EXPECT_TRUE(flags.testFlag(Qt::WindowStaysOnTopHint));
  // The window type is a value within a mask, not a single flag. Qt::Tool shares bits with other
  // types such as Qt::Popup, so testFlag could not tell them apart.
  EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Tool);
  EXPECT_TRUE(widget.testAttribute(Qt::WA_TranslucentBackground));
  EXPECT_EQ(shell->webview_window("other"), nullptr);
}

// The test page itself tries an inline script and a forbidden fetch and notes what happened; this
// test reads those notes.
TEST_F(QtShellTest, PageRunsUnderItsSecurityPolicy) {
  EXPECT_TRUE(run_js(*page, "window.moduleRan === true").toBool());
  EXPECT_TRUE(run_js(*page, "window.inlineRan === undefined").toBool()) << "an inline script ran";
  EXPECT_EQ(run_js(*page, "window.fetchResult").toString(), "refused");
  EXPECT_TRUE(run_js(*page, "window.violations.includes('connect-src')").toBool());
  // Violations name the directive in effect for the blocked thing, so a refused script element
  // appears as script-src-elem even where a broader directive forbids it.
  EXPECT_TRUE(run_js(*page, "window.violations.includes('script-src-elem')").toBool());
  EXPECT_EQ(run_js(*page, "location.href").toString(), "velloran://app/index.html");
}

// The bridge is the program's commands: no other document may take the page's place.
TEST_F(QtShellTest, ThePageStaysOnItsOwnOrigin) {
  EXPECT_EQ(run_js(*page, "location.origin").toString(), "velloran://app");
  // Three ways off the page: a data document, another scheme, and the page's own scheme with
  // another host.
  for (const char* elsewhere : {"data:text/html,<p>x</p>", "http://127.0.0.1:9/", "velloran://other/"}) {
    run_js(*page, QString("location.href = '%1'; 1").arg(elsewhere));
    // The condition is never true, so this just runs the event loop for 200 ms. A refused
    // navigation gives no signal to wait for; a wrongly allowed one gets time to show.
    spin_until([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_EQ(page->url().toString(), "velloran://app/index.html") << elsewhere;
  }
  EXPECT_TRUE(run_js(*page, "typeof window.velloranShell.invoke === 'function'").toBool());
  // Scheme and host must both match: the first address has the wrong host, the second the wrong
  // scheme.
  EXPECT_FALSE(is_page_url(QUrl("velloran://other/index.html")));
  EXPECT_FALSE(is_page_url(QUrl("https://app/index.html")));
  EXPECT_TRUE(is_page_url(QUrl("velloran://app/main.js")));
}

TEST_F(QtShellTest, InvokeResolvesWithTheAnswerAndRejectsWithTheError) {
  // keep returns the two callbacks for then, and either one stores the outcome under the call's
  // key. Six calls use six keys, so six entries mean that all have settled.
  run_js(*page, R"(
    window.calls = {};
    const keep = (key) => [(v) => { window.calls[key] = {ok: v}; }, (e) => { window.calls[key] = {error: e}; }];
    velloranShell.invoke('echo', {volume: 1.5, name: 'a"b'}).then(...keep('echo'));
    velloranShell.invoke('echo').then(...keep('empty'));
    velloranShell.invoke('fail', {}).then(...keep('fail'));
    velloranShell.invoke('nope', {}).then(...keep('nope'));
    velloranShell.invoke('no"pe', {}).then(...keep('quoted'));
    velloranShell.invoke('later', {}).then(...keep('later'));
  )");
  ASSERT_TRUE(js_eventually(*page, "Object.keys(window.calls).length === 6"));
  EXPECT_EQ(run_js(*page, "JSON.stringify(window.calls.echo)").toString(),
            R"({"ok":{"volume":1.5,"name":"a\"b"}})");
  // A call without a payload reaches the command as an empty object.
  EXPECT_EQ(run_js(*page, "JSON.stringify(window.calls.empty)").toString(), R"({"ok":{}})");
  EXPECT_EQ(run_js(*page, "JSON.stringify(window.calls.fail)").toString(), R"({"error":"bad \"thing\" 1"})");
  EXPECT_EQ(run_js(*page, "JSON.stringify(window.calls.nope)").toString(),
            R"({"error":"command nope not found"})");
  // The command name comes back inside the error text, so a quote in it must survive the trip as
  // well.
  EXPECT_EQ(run_js(*page, "JSON.stringify(window.calls.quoted)").toString(),
            R"({"error":"command no\"pe not found"})");
  // The answer text is read as JSON, so "1" arrives as a number. The second answer, 2, leaves no
  // trace.
  EXPECT_EQ(run_js(*page, "JSON.stringify(window.calls.later)").toString(), R"({"ok":1})");
}

TEST_F(QtShellTest, EmittedEventsReachListenersUntilTheyUnlisten) {
  run_js(*page, R"(
    window.heard = [];
    velloranShell.listen('ping', (e) => window.heard.push(e.payload)).then((un) => { window.unlisten = un; });
  )");
  ASSERT_TRUE(js_eventually(*page, "typeof window.unlisten === 'function'"));
  // The main thread is blocked in join while this emit runs, so emit has to return without waiting
  // for the event loop.
  std::thread([] { ASSERT_TRUE(shell->emit("ping", R"({"n":3})")); }).join();
  // Nobody listens for this name, so it must not add to the count of two awaited below.
  ASSERT_TRUE(shell->emit("other", "1"));
  ASSERT_TRUE(shell->emit("ping", "null"));
  ASSERT_TRUE(js_eventually(*page, "window.heard.length === 2"));
  EXPECT_EQ(run_js(*page, "JSON.stringify(window.heard)").toString(), R"([{"n":3},null])");
  run_js(*page, "window.unlisten()");
  ASSERT_TRUE(shell->emit("ping", "4"));
  ASSERT_TRUE(shell->emit("ping", "5"));
  // This listener is added after 4 and 5 were sent and hears 6. Once it has, the earlier events
  // have had their turn too, so a count still at 2 shows that the removed listener got none of
  // them.
  run_js(*page, "velloranShell.listen('ping', () => { window.later = true; })");
  ASSERT_TRUE(shell->emit("ping", "6"));
  ASSERT_TRUE(js_eventually(*page, "window.later === true"));
  EXPECT_EQ(run_js(*page, "window.heard.length").toInt(), 2);
}

TEST_F(QtShellTest, WindowCallsWorkFromAnyThread) {
  WidgetWindow& widget = window->widget();
  std::atomic<bool> done = false;
  std::expected<double, std::string> scale = 0.0;
  std::expected<PhysicalSize, std::string> size;
  std::expected<std::optional<Monitor>, std::string> monitor;
  // Each of these calls waits for work done on the main thread, so they run one after another in
  // their own thread.
  std::thread caller([&] {
    scale = window->scale_factor();
    size = window->outer_size();
    monitor = window->current_monitor();
    EXPECT_TRUE(window->set_position({120, 48}));
    EXPECT_TRUE(window->show());
    EXPECT_TRUE(window->set_focus());
    done = true;
  });
  // The main thread has to keep its loop running here; joining straight away would leave both
  // threads waiting for each other.
  ASSERT_TRUE(spin_until([&] { return done.load(); }));
  caller.join();
  ASSERT_TRUE(scale);
  // At scale 1 pixels and logical units are equal, which is why 388 by 660 and (120, 48) can be
  // compared unconverted.
  EXPECT_EQ(*scale, 1.0);
  ASSERT_TRUE(size);
  EXPECT_EQ(*size, (PhysicalSize{388, 660}));
  ASSERT_TRUE(monitor && monitor->has_value());
  EXPECT_EQ((*monitor)->position, (PhysicalPosition{0, 0}));
  EXPECT_GT((*monitor)->size.width, 388u);
  EXPECT_TRUE(widget.isVisible());
  EXPECT_EQ(widget.pos(), QPoint(120, 48));
  // Out of the taskbar and the pager, and above other windows.
  QProcess xprop;
  // xprop asks the X server for the window's state, so this sees what is really set there and not
  // merely Qt's own flags.
  xprop.start("xprop", {"-id", QString::number(widget.winId()), "_NET_WM_STATE"});
  ASSERT_TRUE(xprop.waitForFinished());
  const QString states = QString::fromUtf8(xprop.readAllStandardOutput());
  EXPECT_TRUE(states.contains("_NET_WM_STATE_SKIP_TASKBAR")) << states.toStdString();
  EXPECT_TRUE(states.contains("_NET_WM_STATE_SKIP_PAGER")) << states.toStdString();
  EXPECT_TRUE(states.contains("_NET_WM_STATE_ABOVE")) << states.toStdString();
  auto inside = shell->monitor_from_point(10, 10);
  ASSERT_TRUE(inside && inside->has_value());
  EXPECT_EQ(**inside, **monitor);
  // A point left of the only checked screen's origin is a successful call with an empty result.
  auto outside = shell->monitor_from_point(-50, 10);
  ASSERT_TRUE(outside);
  EXPECT_FALSE(outside->has_value());
  // Called from the main thread this takes effect before it returns, so the next check needs no
  // waiting.
  EXPECT_TRUE(window->hide());
  EXPECT_FALSE(widget.isVisible());
}

TEST_F(QtShellTest, DraggingADragRegionMovesTheWindow) {
  WidgetWindow& widget = window->widget();
  widget.move(300, 200);
  widget.show();
  widget.activateWindow();
  // The pointer positions below are worked out from (300, 200), so the window must have arrived
  // there first.
  ASSERT_TRUE(spin_until([&] { return widget.isVisible() && widget.pos() == QPoint(300, 200); }));
  // Picks a point 10 pixels in from the left of the drag element and halfway down it, in whole
  // page coordinates.
  const QStringList r = run_js(*page, "(() => { const r = document.getElementById('drag').getBoundingClientRect(); "
                                      "return [r.x + 10, r.y + r.height / 2].map(Math.round).join(','); })()")
                            .toString()
                            .split(',');
  ASSERT_EQ(r.size(), 2);
  // The window has no frame and the scale is 1, so a page coordinate plus the window's position is
  // a screen coordinate.
  const int x = 300 + r[0].toInt();
  const int y = 200 + r[1].toInt();
  XTestPointer mouse;
  // Pauses by running the event loop, because a plain sleep would leave the pointer events
  // unhandled.
  const auto pause = [](int ms) { spin_until([] { return false; }, std::chrono::milliseconds(ms)); };
  mouse.move(x, y);
  pause(100);
  mouse.button(true);
  pause(100);
  // Five steps of (8, 6) add up to (40, 30), taking the window from (300, 200) to (340, 230).
  for (int step = 1; step <= 5; ++step) {
    mouse.move(x + 8 * step, y + 6 * step);
    pause(50);
  }
  mouse.button(false);
  EXPECT_TRUE(spin_until([&] { return widget.pos() == QPoint(340, 230); }, std::chrono::seconds(3)))
      << widget.pos().x() << "," << widget.pos().y();
  widget.hide();
}

// The handler's prevent decides the outcome: the first close is prevented and the window stays
// visible, the second is let through and hides it. Both are counted right after close() returns,
// as the handler runs within that call.
TEST_F(QtShellTest, CloseRequestsReachTheHandlerAndOnlyHide) {
  WidgetWindow& widget = window->widget();
  int closes = 0;
  bool prevent = true;
  window->on_window_event([&](WindowEvent& event) {
    if (auto* close = std::get_if<CloseRequested>(&event)) {
      ++closes;
      close->prevent = prevent;
    }
  });
  widget.show();
  widget.close();
  EXPECT_EQ(closes, 1);
  EXPECT_TRUE(widget.isVisible());
  prevent = false;
  widget.close();
  EXPECT_EQ(closes, 2);
  EXPECT_FALSE(widget.isVisible());
  // The handler refers to this test's local variables, so it must be removed before they go out of
  // scope.
  window->on_window_event(nullptr);
}

TEST_F(QtShellTest, TrayMenuMapsItsItemsAndTheIconItsClicks) {
  // A transparent image is encoded to PNG in memory, giving the decoder valid bytes without a
  // file.
  QImage image(64, 64, QImage::Format_RGBA8888);
  image.fill(Qt::transparent);
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  auto icon = shell->decode_png(std::span(reinterpret_cast<const std::uint8_t*>(png.constData()),
                                          static_cast<std::size_t>(png.size())));
  ASSERT_TRUE(icon) << icon.error();
  const std::uint8_t junk[] = {1, 2, 3};
  EXPECT_EQ(shell->decode_png(junk).error(), "could not decode the tray icon image");

  auto toggle = shell->create_check_item({"toggle", "Play notes while typing", true, std::nullopt}, true);
  auto open = shell->create_item({"open", "Open Velloran", true, std::nullopt});
  auto separator = shell->create_separator();
  auto quit = shell->create_item({"quit", "Quit Velloran", true, std::nullopt});
  ASSERT_TRUE(toggle && open && separator && quit);
  // The order of this list is the order of the menu, which the indexes into actions below rely on.
  const std::vector<std::shared_ptr<MenuEntry>> entries{*toggle, *open, *separator, *quit};
  auto menu = shell->create_menu(entries);
  ASSERT_TRUE(menu);
  auto* qt_menu = dynamic_cast<QtMenu*>(menu->get());
  ASSERT_NE(qt_menu, nullptr);
  const QList<QAction*> actions = qt_menu->menu->actions();
  ASSERT_EQ(actions.size(), 4);
  EXPECT_EQ(actions[0]->text(), "Play notes while typing");
  EXPECT_TRUE(actions[0]->isCheckable() && actions[0]->isChecked());
  EXPECT_TRUE(actions[2]->isSeparator());
  EXPECT_EQ(actions[3]->text(), "Quit Velloran");
  EXPECT_TRUE(actions[3]->shortcut().isEmpty());

  std::vector<std::string> clicked;
  TrayIconSpec spec;
  spec.id = "main";
  spec.tooltip = "Velloran is on";
  spec.menu = *menu;
  spec.menu_on_left_click = false;
  spec.icon = *icon;
  spec.on_menu_event = [&](const MenuEvent& event) { clicked.push_back(event.id); };
  ASSERT_TRUE(shell->create_tray_icon(spec));
  // A second icon from the same spec is refused, and the first stays reachable by its id.
  EXPECT_FALSE(shell->create_tray_icon(spec));
  ASSERT_NE(shell->tray_by_id("main"), nullptr);
  EXPECT_EQ(shell->tray_by_id("other"), nullptr);
  EXPECT_TRUE(shell->tray_by_id("main")->set_tooltip("Velloran is off"));
  // Without a tray the icon has no place: the widget then opens at the top right.
  auto rect = shell->tray_by_id("main")->rect();
  ASSERT_TRUE(rect);
  EXPECT_FALSE(rect->has_value());

  // trigger acts as a click without the menu being open. Quit is triggered before open, so the
  // recorded ids follow the clicks and not the menu order.
  actions[3]->trigger();
  actions[1]->trigger();
  EXPECT_EQ(clicked, (std::vector<std::string>{"quit", "open"}));
  // The tick is cleared from another thread. The main thread spins until the action shows it,
  // since blocking in a join would stop its event loop.
  std::thread([&] { EXPECT_TRUE((*toggle)->set_checked(false)); }).detach();
  EXPECT_TRUE(spin_until([&] { return !actions[0]->isChecked(); }));
}

}  // namespace
}  // namespace velloran::testing
