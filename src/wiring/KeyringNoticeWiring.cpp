/*
 * Turns the key store's two keyring notifications into warning alerts over the main window, each
 * posted as a queued call to the window's thread. The closures share state through heap cells: a
 * set of legacy-key messages already shown, and a flag that marks a read-failure alert as up.
 * Notices posted before the window listened are replayed from the key store's legacy list and from
 * the caches' last read results.
 */
#include "wiring/KeyringNoticeWiring.h"

#include "app/AlertPresenter.h"
#include "app/MainWindow.h"
#include "app/SheetViews.h"
#include "projects/APIKeyCache.h"
#include "projects/KeychainManager.h"
#include "settings_ui/APISettingsView.h"

#include <QApplication>
#include <QPointer>
#include <QSet>

#include <memory>

namespace zelvora {

namespace {

using Provider = KeychainManager::APIProvider;

// Shows the read notice on the window's next turn, unless one is already waiting or up.
void tellReadFailed(MainWindow* over, AlertPresenter* presenter, std::shared_ptr<bool> noticeUp, const QString& message)
{
    // Because the call is queued to `over`, the alert runs on the window's thread even when the
    // notice came from a worker.
    QMetaObject::invokeMethod(
        over,
        [presenter, noticeUp, message] {
            // The flag stays true until runModal returns, so a call that arrives in the meantime
            // returns without a second alert. Several keys failing together therefore give one
            // alert.
            if (*noticeUp)
                return;
            *noticeUp = true;
            AlertSpec alert;
            alert.style = AlertSpec::Style::warning;
            alert.messageText = QStringLiteral("API key could not be read");
            alert.informativeText = message;
            presenter->runModal(alert);
            *noticeUp = false;
        },
        Qt::QueuedConnection);
}

} // namespace

KeyringNoticeWiring wireKeyringNotice(NotificationCenter& notifications, MainWindow& window, AlertPresenter& alerts,
                                      std::optional<QList<const APIKeyCache*>> earlierReads)
{
    MainWindow* over = &window;
    AlertPresenter* presenter = &alerts;
    KeyringNoticeWiring wiring;
    // An earlier version's key the keyring could not take is told once, whether its notice came
    // before the window listened or after.
    auto legacyShown = std::make_shared<QSet<QString>>();
    // Each distinct message is shown at most once for as long as these closures live. A message
    // replayed by the loop below and posted again later is dropped the second time.
    auto tellLegacyKeyWaiting = [over, presenter, legacyShown](const QString& message) {
        QMetaObject::invokeMethod(
            over,
            [presenter, legacyShown, message] {
                if (legacyShown->contains(message))
                    return;
                legacyShown->insert(message);
                AlertSpec alert;
                alert.style = AlertSpec::Style::warning;
                alert.messageText = QStringLiteral("API key not moved into the keyring");
                alert.informativeText = message;
                presenter->runModal(alert);
            },
            Qt::QueuedConnection);
    };
    wiring.sessionOnly = NotificationObservation(
        notifications, KeychainManager::keychainUnavailableNotification, [over, presenter, tellLegacyKeyWaiting](const Notification& notice) {
            const QString message = notice.userInfo.value(QStringLiteral("message")).toString();
            // A message that belongs to a legacy key goes to the once-only path instead of the
            // session-only alert.
            if (KeychainManager::legacyKeyNoticesSoFar().contains(message)) {
                tellLegacyKeyWaiting(message);
                return;
            }
            QMetaObject::invokeMethod(
                over,
                [over, presenter, message] {
                    // This is checked when the queued call runs, not when the notice arrived. An
                    // open API-key sheet or API settings dialog suppresses the alert.
                    if (qobject_cast<APIKeyInputView*>(over->currentSheet())
                        || qobject_cast<APISettingsView*>(QApplication::activeModalWidget()))
                        return;
                    AlertSpec alert;
                    alert.style = AlertSpec::Style::warning;
                    alert.messageText = QStringLiteral("API key kept for this session only");
                    alert.informativeText = message;
                    presenter->runModal(alert);
                },
                Qt::QueuedConnection);
        });
    // Replays legacy notices posted before this observation existed. If the same message is posted
    // again later, legacyShown catches the duplicate.
    for (const QString& message : KeychainManager::legacyKeyNoticesSoFar())
        tellLegacyKeyWaiting(message);

    // The flag is shared with the start-up check below, so a stored read failure and a fresh
    // notice still give only one alert.
    auto noticeUp = std::make_shared<bool>(false);
    wiring.readFailed = NotificationObservation(
        notifications, KeychainManager::keychainReadFailedNotification, [over, presenter, noticeUp](const Notification& notice) {
            tellReadFailed(over, presenter, noticeUp, notice.userInfo.value(QStringLiteral("message")).toString());
        });
    // The first reads start before the window exists: a key that failed then is told now. This
    // reads the caches' memory only.
    if (!earlierReads)
        earlierReads = QList<const APIKeyCache*>{&APIKeyCache::shared(Provider::assemblyAI), &APIKeyCache::shared(Provider::openRouter)};
    // Gives at most one start-up notice. The first cache whose last read failed and that holds no
    // key supplies the message for its provider, and then the loop stops.
    for (const APIKeyCache* cache : std::as_const(*earlierReads)) {
        if (cache->lastReadFailed() && !cache->isLoaded()) {
            tellReadFailed(over, presenter, noticeUp, KeychainManager::readFailedMessage(cache->provider()));
            break;
        }
    }
    return wiring;
}

} // namespace zelvora
