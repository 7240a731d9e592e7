/*
 * Adds the skip-taskbar and skip-pager atoms to a hidden window's _NET_WM_STATE property. It reads
 * the current list, appends the atoms that are missing and writes the whole list back, because a
 * plain replacement would drop states already set there. A visible window is left alone.
 */
#include "x11_window_state.h"

#include <QGuiApplication>
#include <QWidget>
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace velloran {

namespace {

xcb_atom_t atom(xcb_connection_t* connection, const char* name) {
  const auto cookie = xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
  if (!reply) return XCB_ATOM_NONE;
  const xcb_atom_t value = reply->atom;
  std::free(reply);
  return value;
}

}  // namespace

void skip_taskbar(QWidget& window) {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  if (!x11 || window.isVisible()) return;
  xcb_connection_t* connection = x11->connection();
  // winId() creates the native window if there is none yet, so there is an id to set the property
  // on.
  const auto id = static_cast<xcb_window_t>(window.winId());
  const xcb_atom_t state = atom(connection, "_NET_WM_STATE");
  const xcb_atom_t wanted[] = {atom(connection, "_NET_WM_STATE_SKIP_TASKBAR"),
                               atom(connection, "_NET_WM_STATE_SKIP_PAGER")};
  if (state == XCB_ATOM_NONE) return;

  std::vector<xcb_atom_t> atoms;
  const auto cookie = xcb_get_property(connection, 0, id, state, XCB_ATOM_ATOM, 0, 1024);
  if (xcb_get_property_reply_t* reply = xcb_get_property_reply(connection, cookie, nullptr)) {
    const auto* begin = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
    // The value length is in bytes and an atom takes four, so 8 bytes are two atoms. An unset
    // property has format 0 and leaves the list empty.
    if (reply->format == 32) atoms.assign(begin, begin + xcb_get_property_value_length(reply) / 4);
    std::free(reply);
  }
  for (const xcb_atom_t a : wanted) {
    if (a != XCB_ATOM_NONE && std::find(atoms.begin(), atoms.end(), a) == atoms.end()) atoms.push_back(a);
  }
  xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, state, XCB_ATOM_ATOM, 32,
                      static_cast<std::uint32_t>(atoms.size()), atoms.data());
  xcb_flush(connection);
}

}  // namespace velloran
