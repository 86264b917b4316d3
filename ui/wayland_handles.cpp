/*
 * Fetches Qt's native Wayland display and window surface as untyped pointers through the
 * platform's native interface, giving nullptr on other platforms.
 */
#include "ui/wayland_handles.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QLatin1String>
#include <QWindow>
#include <qpa/qplatformnativeinterface.h>

namespace miravo::ui {

// "wayland", and its variants by buffer integration ("wayland-egl", ...).
bool OnWayland() { return QGuiApplication::platformName().startsWith(QLatin1String("wayland")); }

void* WaylandDisplay() {
  QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
  // The platform test comes first, so the Wayland resource name is never asked of another
  // platform's plugin.
  return OnWayland() && native != nullptr ? native->nativeResourceForIntegration(QByteArrayLiteral("wl_display"))
                                          : nullptr;
}

void* WaylandSurface(QWindow* window) {
  QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
  // A null window is turned away here, so callers may pass one.
  if (!OnWayland() || native == nullptr || window == nullptr) return nullptr;
  return native->nativeResourceForWindow(QByteArrayLiteral("surface"), window);
}

}  // namespace miravo::ui
