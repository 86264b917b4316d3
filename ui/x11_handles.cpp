#include "ui/x11_handles.h"

#include <xcb/xcb.h>

#include <QGuiApplication>
#include <cstdlib>

namespace miravo::ui {

QSize SizeOnXServer(uint64_t window) {
  const auto* x11 = qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  xcb_connection_t* connection = x11 != nullptr ? x11->connection() : nullptr;
  if (connection == nullptr || window == 0) return {};
  // Sending the request sends what Qt queued before it; the server answers
  // in order. (QGuiApplication::sync would also run events, here inside
  // a paint.)
  xcb_get_geometry_reply_t* reply = xcb_get_geometry_reply(
      connection, xcb_get_geometry(connection, static_cast<xcb_drawable_t>(window)), nullptr);
  if (reply == nullptr) return {};
  const QSize size(reply->width, reply->height);
  std::free(reply);
  return size;
}

}  // namespace miravo::ui
