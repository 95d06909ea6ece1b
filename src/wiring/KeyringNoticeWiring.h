#pragma once

#include "platform/NotificationCenter.h"

namespace zelvora {

class AlertPresenter;
class MainWindow;

// Without a reachable keyring a key is kept only until Zelvora quits: the user is told so, over
// `window`. The key store may post from any thread; the alert is shown on the window's next turn,
// unless an API-key sheet is open, which shows that outcome itself. The notice is given while the
// returned observation lasts.
NotificationObservation wireKeyringNotice(NotificationCenter& notifications, MainWindow& window, AlertPresenter& alerts);

} // namespace zelvora
