#pragma once

#include "app/Updater.h"
#include "app/UpdaterDelegate.h"

#include <QDateTime>
#include <QObject>

#include <memory>

namespace zelvora {

class Clock;
class HttpClient;
class SettingsStore;

// Keeps the update settings (automatic checks, check interval, date of the last check) in step
// between its own fields, the updater and the settings store, and owns the updater.
class UpdateManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool automaticallyChecksForUpdates READ automaticallyChecksForUpdates NOTIFY automaticallyChecksForUpdatesChanged)
    Q_PROPERTY(double updateCheckInterval READ updateCheckInterval NOTIFY updateCheckIntervalChanged)
    Q_PROPERTY(QDateTime lastUpdateCheckDate READ lastUpdateCheckDate NOTIFY lastUpdateCheckDateChanged)
public:
    static constexpr const char* automaticallyChecksKey = "Zelvora.automaticallyChecksForUpdates";
    static constexpr const char* checkIntervalKey = "Zelvora.updateCheckInterval";
    static constexpr const char* lastCheckDateKey = "Zelvora.lastUpdateCheckDate";
    // Setting that replaces the built-in feed address (tests point it at a loopback server).
    static constexpr const char* feedUrlOverrideKey = "Zelvora.updateFeedURL";
    // The one default of the update settings (that of the settings record): an absent key reads
    // as this everywhere.
    static bool defaultAutomaticallyChecksForUpdates();
    static double defaultUpdateCheckInterval();

    static UpdateManager& shared();

    UpdateManager(SettingsStore& settings, QString feedURL, QString currentVersion, HttpClient* http = nullptr,
                  std::shared_ptr<Clock> clock = {}, QObject* parent = nullptr);
    ~UpdateManager() override;

    Updater& updaterController() { return *m_updater; }
    UpdaterDelegate& updaterDelegate() { return *m_delegate; }

    bool automaticallyChecksForUpdates() const { return m_automaticallyChecksForUpdates; }
    double updateCheckInterval() const { return m_updateCheckInterval; }
    QDateTime lastUpdateCheckDate() const { return m_lastUpdateCheckDate; }

    void setAutomaticallyChecksForUpdates(bool enabled);
    void setUpdateCheckInterval(double interval);
    void loadSettings();
    // A check the user asked for (menu command, settings screen).
    void checkForUpdates();

signals:
    void automaticallyChecksForUpdatesChanged();
    void updateCheckIntervalChanged();
    void lastUpdateCheckDateChanged();

private:
    void recordLastCheck(const QDateTime& date);

    SettingsStore& m_settings;
    std::unique_ptr<UpdaterDelegate> m_delegate;
    std::unique_ptr<Updater> m_updater;
    bool m_automaticallyChecksForUpdates = defaultAutomaticallyChecksForUpdates();
    double m_updateCheckInterval = defaultUpdateCheckInterval();
    QDateTime m_lastUpdateCheckDate;
};

} // namespace zelvora
