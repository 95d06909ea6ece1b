#include "wiring/KeyringNoticeWiring.h"

#include "app/AlertPresenter.h"
#include "app/MainWindow.h"
#include "app/SheetViews.h"
#include "projects/KeychainManager.h"
#include "settings_ui/APISettingsView.h"

#include <QApplication>

namespace zelvora {

NotificationObservation wireKeyringNotice(NotificationCenter& notifications, MainWindow& window, AlertPresenter& alerts)
{
    MainWindow* over = &window;
    AlertPresenter* presenter = &alerts;
    return NotificationObservation(
        notifications, KeychainManager::keychainUnavailableNotification, [over, presenter](const Notification& notice) {
            const QString message = notice.userInfo.value(QStringLiteral("message")).toString();
            QMetaObject::invokeMethod(
                over,
                [over, presenter, message] {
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
}

} // namespace zelvora
