/*
 * Ties one updater to the stored update settings. Construction starts the updater, then
 * `loadSettings` copies the stored values into it and into the manager's fields. Each setter goes
 * the same way: updater first, then the field and its signal, then the settings store. The date of
 * the last check comes back through the delegate's callback into the field and the store.
 */
#include "app/UpdateManager.h"

#include "platform/BuildConfig.h"
#include "platform/Clock.h"
#include "platform/Log.h"
#include "platform/SettingsStore.h"
#include "projects/UpdateSettings.h"

#include <QPointer>

namespace zelvora {

namespace {
void info(const QString& message)
{
    logLine(QStringLiteral("UpdateManager: ") + message);
}

QString decimal(double value)
{
    // 86400 prints as "86400.0"
    QString text = QString::number(value, 'g', 15);
    // Fifteen significant digits; only a value with no point, exponent, inf or nan gains ".0", so
    // 0.5 and 1e+20 stay as they are.
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')) && !text.contains(QLatin1String("inf"))
        && !text.contains(QLatin1String("nan")))
        text += QStringLiteral(".0");
    return text;
}
} // namespace

bool UpdateManager::defaultAutomaticallyChecksForUpdates()
{
    return UpdateSettings::defaultSettings().automaticallyChecksForUpdates;
}

double UpdateManager::defaultUpdateCheckInterval()
{
    return UpdateSettings::defaultSettings().updateCheckInterval;
}

UpdateManager& UpdateManager::shared()
{
    // Built on the first call and never deleted; the feed setting, when present, replaces the
    // built-in address.
    static UpdateManager* manager = [] {
        SettingsStore& settings = SettingsStore::shared();
        const QString feed = settings.stringValue(QString::fromLatin1(feedUrlOverrideKey),
                                                  QString::fromLatin1(build::kUpdateFeedUrl));
        return new UpdateManager(settings, feed, QString::fromLatin1(build::kAppVersion));
    }();
    return *manager;
}

UpdateManager::UpdateManager(SettingsStore& settings, QString feedURL, QString currentVersion, HttpClient* http,
                             std::shared_ptr<Clock> clock, QObject* parent)
    : QObject(parent)
    , m_settings(settings)
    , m_delegate(std::make_unique<UpdaterDelegate>(std::move(feedURL)))
{
    if (!clock)
        clock = Clock::system();
    // The delegate's `now` and the updater read the same clock, which the lambda keeps alive.
    m_delegate->now = [clock] { return clock->now(); };
    m_updater = std::make_unique<Updater>(std::move(currentVersion), m_delegate.get(), http, clock);
    // Started before the settings load, so the first schedule uses the defaults and is redone by
    // each updater setter in `loadSettings`.
    m_updater->start();
    QPointer<UpdateManager> self(this);
    SettingsStore* store = &m_settings;
    // If the manager is gone, the date still reaches the store directly.
    m_delegate->onLastUpdateCheckDate = [self, store](const QDateTime& date) {
        if (self)
            self->recordLastCheck(date);
        else
            store->setValue(QString::fromLatin1(lastCheckDateKey), date);
    };
    loadSettings();
    info(QStringLiteral("Initialized"));
}

UpdateManager::~UpdateManager()
{
    m_updater.reset(); // waits for a running check before the delegate goes
}

void UpdateManager::loadSettings()
{
    const bool automatic = m_settings.boolValue(QString::fromLatin1(automaticallyChecksKey),
                                                defaultAutomaticallyChecksForUpdates());
    m_updater->setAutomaticallyChecksForUpdates(automatic);
    m_automaticallyChecksForUpdates = automatic;
    // Emitted even when the value did not change.
    emit automaticallyChecksForUpdatesChanged();

    const QVariant storedInterval = m_settings.value(QString::fromLatin1(checkIntervalKey));
    // Only a stored number is taken: a string such as "3600", or a number that `isUsableInterval`
    // refuses, falls back to the default.
    const bool isNumber = storedInterval.typeId() == QMetaType::Double || storedInterval.typeId() == QMetaType::Int
        || storedInterval.typeId() == QMetaType::LongLong || storedInterval.typeId() == QMetaType::Float;
    const double interval = isNumber && Updater::isUsableInterval(storedInterval.toDouble()) ? storedInterval.toDouble()
                                                                                            : defaultUpdateCheckInterval();
    m_updater->setUpdateCheckInterval(interval);
    m_updateCheckInterval = interval;
    emit updateCheckIntervalChanged();

    const QVariant storedDate = m_settings.value(QString::fromLatin1(lastCheckDateKey));
    // A missing or invalid date leaves the field empty and the updater without a last check, so
    // the updater times its first check from its start.
    if (storedDate.typeId() == QMetaType::QDateTime && storedDate.toDateTime().isValid()) {
        m_lastUpdateCheckDate = storedDate.toDateTime();
        m_updater->setLastUpdateCheckDate(m_lastUpdateCheckDate); // the updater keeps its schedule from it
        emit lastUpdateCheckDateChanged();
    }
    info(QStringLiteral("Loaded settings - Auto check: %1, Interval: %2")
             .arg(m_automaticallyChecksForUpdates ? QStringLiteral("true") : QStringLiteral("false"),
                  decimal(m_updateCheckInterval)));
}

void UpdateManager::setAutomaticallyChecksForUpdates(bool enabled)
{
    info(QStringLiteral("Setting automatic update checking to ") + (enabled ? QStringLiteral("true") : QStringLiteral("false")));
    m_updater->setAutomaticallyChecksForUpdates(enabled);
    m_automaticallyChecksForUpdates = enabled;
    emit automaticallyChecksForUpdatesChanged();
    // Persisted last, after the updater and listeners have the new value.
    m_settings.setValue(QString::fromLatin1(automaticallyChecksKey), enabled);
}

void UpdateManager::setUpdateCheckInterval(double interval)
{
    info(QStringLiteral("Setting update check interval to ") + decimal(interval) + QStringLiteral(" seconds"));
    m_updater->setUpdateCheckInterval(interval);
    m_updateCheckInterval = interval;
    emit updateCheckIntervalChanged();
    // Stored as given, even a value `isUsableInterval` refuses; the updater then uses its own
    // default, and so does the next load.
    m_settings.setValue(QString::fromLatin1(checkIntervalKey), interval);
}

void UpdateManager::checkForUpdates()
{
    info(QStringLiteral("Manually checking for updates"));
    m_updater->checkForUpdates();
}

void UpdateManager::recordLastCheck(const QDateTime& date)
{
    // The updater is not told here.
    m_lastUpdateCheckDate = date;
    emit lastUpdateCheckDateChanged();
    m_settings.setValue(QString::fromLatin1(lastCheckDateKey), date);
}

} // namespace zelvora
