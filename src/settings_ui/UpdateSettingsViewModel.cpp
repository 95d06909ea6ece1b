/*
 * Keeps local copies of the update settings. appear() loads them from UserSettingsManager. Each
 * setter first compares with its copy, then writes through to the manager when there is one and
 * emits changed(). A manual check only logs and calls the injected callback, if one was given.
 */
#include "settings_ui/UpdateSettingsViewModel.h"

#include "platform/DateText.h"
#include "platform/Log.h"
#include "projects/UserSettingsManager.h"

#include <QLocale>

#include <cmath>

namespace zelvora {

UpdateSettingsViewModel::UpdateSettingsViewModel(UserSettingsManager* settings, std::function<void()> checkForUpdates,
                                                 QObject* parent)
    : QObject(parent)
    , m_settings(settings)
    , m_checkForUpdates(std::move(checkForUpdates))
{
}

UpdateFrequency UpdateSettingsViewModel::frequencyForSeconds(double seconds)
{
    // A stored interval is sorted by upper bounds. For example, 86400 seconds (one day), anything
    // smaller or NaN gives daily; 172800 gives weekly; 1209600 gives monthly.
    if (!std::isfinite(seconds) || seconds <= 86400.0)
        return UpdateFrequency::daily;
    if (seconds <= 604800.0)
        return UpdateFrequency::weekly;
    return UpdateFrequency::monthly;
}

QString UpdateSettingsViewModel::lastCheckedText() const
{
    if (!m_lastCheck)
        return {};
    return QStringLiteral("Last checked: ") + DateText::mediumDateShortTime(*m_lastCheck);
}

void UpdateSettingsViewModel::appear()
{
    // Without a manager the copies keep their defaults and no changed() is emitted.
    if (!m_settings)
        return;
    const UpdateSettings stored = m_settings->updateSettings();
    m_automatic = stored.automaticallyChecksForUpdates;
    m_lastCheck = stored.lastUpdateCheckDate;
    m_interval = frequencyForSeconds(stored.updateCheckInterval);
    emit changed();
}

void UpdateSettingsViewModel::setAutomaticallyChecksForUpdates(bool enabled)
{
    // An equal value neither writes nor signals.
    if (enabled == m_automatic)
        return;
    m_automatic = enabled;
    if (m_settings)
        m_settings->setAutomaticallyChecksForUpdates(enabled);
    emit changed();
}

void UpdateSettingsViewModel::setUpdateCheckInterval(UpdateFrequency frequency)
{
    // While automatic checks are off, a new interval is dropped, and the stored interval and the
    // copy stay as they were.
    if (frequency == m_interval || !m_automatic)
        return;
    m_interval = frequency;
    if (m_settings)
        m_settings->setUpdateCheckInterval(frequency);
    emit changed();
}

void UpdateSettingsViewModel::checkNow()
{
    logLine(QStringLiteral("UpdateManager: Manually checking for updates"));
    if (m_checkForUpdates)
        m_checkForUpdates();
}

} // namespace zelvora
