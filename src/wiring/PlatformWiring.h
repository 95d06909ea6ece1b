#pragma once

#include "app/WidgetAlertPresenter.h"

#include <memory>

namespace zelvora {

class NotificationCenter;
class SettingsStore;

// The process-wide services every later step builds on: the application's name and version,
// quitting with the last window, the HTTP client that ends its waiting requests as the
// application quits, the settings store, the notification centre, and the alert presenter, which
// shows its alerts over the main window once there is one.
struct PlatformWiring {
    SettingsStore* settings = nullptr;
    NotificationCenter* notifications = nullptr;
    std::unique_ptr<WidgetAlertPresenter> alerts;
};

// Needs the application object.
PlatformWiring wirePlatform();

} // namespace zelvora
