/*
 * Gives the updater its three user-facing outcomes of a check: a newer version, already up to
 * date, and an error. Each one is shown as a modal alert through the presenter.
 */
#include "wiring/UpdatesWiring.h"

#include "app/AlertPresenter.h"
#include "app/Updater.h"

namespace zelvora {

void wireUpdates(Updater& updater, AlertPresenter& alerts)
{
    AlertPresenter* presenter = &alerts;
    updater.setUserDriver({
        [presenter](const UpdateItem& item, const QString& current) {
            AlertSpec alert;
            alert.messageText = QStringLiteral("A new version of Zelvora is available!");
            alert.informativeText = QStringLiteral("Zelvora %1 is available; you have %2.").arg(item.displayVersionString, current);
            // The release-page button exists only when the item's info URL is valid; otherwise the
            // alert has a single OK button.
            alert.buttons = item.infoUrl.isValid() ? QStringList{QStringLiteral("Open Release Page"), QStringLiteral("Later")}
                                                   : QStringList{QStringLiteral("OK")};
            // `runModal` returns the index of the pressed button. Index 0 is "Open Release Page"
            // when the URL is valid but "OK" when it is not, so the URL is checked again before
            // opening.
            if (presenter->runModal(alert) == 0 && item.infoUrl.isValid())
                presenter->openUrl(item.infoUrl);
        },
        [presenter](const QString& current) {
            AlertSpec alert;
            alert.messageText = QStringLiteral("You're up to date!");
            alert.informativeText = QStringLiteral("Zelvora %1 is currently the newest version available.").arg(current);
            presenter->runModal(alert);
        },
        [presenter](const QString& error) {
            AlertSpec alert;
            // Errors use the warning style; the other two outcomes keep the alert's default style.
            alert.style = AlertSpec::Style::warning;
            alert.messageText = QStringLiteral("Update Error!");
            alert.informativeText = QStringLiteral("An error occurred while checking for updates: ") + error;
            presenter->runModal(alert);
        },
    });
}

} // namespace zelvora
