#pragma once

#include "projects/UpdateFrequency.h"

#include <QDateTime>
#include <QObject>

#include <functional>
#include <optional>

namespace zelvora {

class UserSettingsManager;

// State and actions of the update settings screen. Its copies are read from the settings store
// when the screen is shown, which writes nothing; each change of a control is stored at once
// and handed to the updater by the store.
class UpdateSettingsViewModel : public QObject {
    Q_OBJECT
public:
    UpdateSettingsViewModel(UserSettingsManager* settings, std::function<void()> checkForUpdates,
                            QObject* parent = nullptr);

    bool automaticallyChecksForUpdates() const { return m_automatic; }
    UpdateFrequency updateCheckInterval() const { return m_interval; }
    std::optional<QDateTime> lastUpdateCheckDate() const { return m_lastCheck; }
    // "Last checked: <date>"; empty without a date.
    QString lastCheckedText() const;
    bool isIntervalEnabled() const { return m_automatic; }

    // The choice shown for a stored number of seconds.
    static UpdateFrequency frequencyForSeconds(double seconds);

    void appear();
    void setAutomaticallyChecksForUpdates(bool enabled);
    void setUpdateCheckInterval(UpdateFrequency frequency);
    void checkNow();

signals:
    void changed();

private:
    UserSettingsManager* m_settings;
    std::function<void()> m_checkForUpdates;
    bool m_automatic = false; // nothing stored means no automatic checks
    UpdateFrequency m_interval = UpdateFrequency::daily;
    std::optional<QDateTime> m_lastCheck;
};

} // namespace zelvora
