#pragma once

#include "app/Updater.h"

#include <QDateTime>

#include <functional>

namespace zelvora {

// The application's delegate of the updater: supplies the feed address, logs the updater's
// events and reports the end of every update cycle.
class UpdaterDelegate : public Updater::Delegate {
public:
    explicit UpdaterDelegate(QString feedURL);

    std::function<void(const QDateTime&)> onLastUpdateCheckDate;
    // Time source of the end-of-cycle stamp (the system clock unless set).
    std::function<QDateTime()> now;

    QString feedURL() const { return m_feedURL; }

    QString feedURLStringForUpdater(Updater& updater) override;
    void didFinishLoadingAppcast(Updater& updater) override;
    void didFindValidUpdate(Updater& updater, const UpdateItem& item) override;
    void didNotFindUpdate(Updater& updater) override;
    void willInstallUpdate(Updater& updater, const UpdateItem& item) override;
    void didAbortWithError(Updater& updater, const QString& error) override;
    void didFinishUpdateCycle(Updater& updater, UpdateCheckKind kind, const std::optional<QString>& error) override;

private:
    QString m_feedURL;
};

} // namespace zelvora
