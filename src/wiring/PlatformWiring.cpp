#include "wiring/PlatformWiring.h"

#include "platform/BuildConfig.h"
#include "platform/HttpClient.h"
#include "platform/NotificationCenter.h"
#include "platform/SettingsStore.h"

#include <QApplication>

namespace zelvora {

PlatformWiring wirePlatform()
{
    QApplication::setApplicationName(QStringLiteral("Zelvora"));
    QApplication::setApplicationVersion(QString::fromLatin1(build::kAppVersion));
    // The process stays alive only while a window is open.
    QApplication::setQuitOnLastWindowClosed(true);
    // Quitting ends the requests still waiting for a peer (a question, a key test): the workers
    // waiting for them would otherwise keep the process alive for up to their time-out.
    HttpClient::shared();

    PlatformWiring platform;
    platform.settings = &SettingsStore::shared();
    platform.notifications = &NotificationCenter::shared();
    platform.alerts = std::make_unique<WidgetAlertPresenter>();
    return platform;
}

} // namespace zelvora
