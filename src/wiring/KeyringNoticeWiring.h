#pragma once

#include "platform/NotificationCenter.h"

#include <QList>

#include <optional>

namespace zelvora {

class AlertPresenter;
class APIKeyCache;
class MainWindow;

// The keyring notices, given while this lasts. Both are shown over the window on its next turn
// (the key store may post from any thread):
// - without a reachable keyring a key is kept only until Zelvora quits: the user is told so,
//   unless an API-key sheet is open, which shows that outcome itself;
// - a key the keyring could not be read for is unknown, not missing: the user is told so once
//   while such a notice is up (several keys failing at once give one notice), including a read
//   that failed before the window was there (a read by one of `earlierReads`, the shared caches
//   of the AssemblyAI and OpenRouter keys when not given).
struct KeyringNoticeWiring {
    NotificationObservation sessionOnly;
    NotificationObservation readFailed;
};

KeyringNoticeWiring wireKeyringNotice(NotificationCenter& notifications, MainWindow& window, AlertPresenter& alerts,
                                      std::optional<QList<const APIKeyCache*>> earlierReads = std::nullopt);

} // namespace zelvora
