/*
 * Logs each updater event as one line prefixed "UpdateManager: " and hands the updater the feed
 * address fixed at construction. At the end of each cycle, with or without an error, it also takes
 * a timestamp from the injected `now` clock, or the system UTC clock when none is set, and passes
 * it to onLastUpdateCheckDate so its owner can record the date of the last check.
 */
#include "app/UpdaterDelegate.h"

#include "platform/Log.h"

namespace zelvora {

namespace {
void info(const QString& message)
{
    logLine(QStringLiteral("UpdateManager: ") + message);
}
} // namespace

UpdaterDelegate::UpdaterDelegate(QString feedURL)
    : m_feedURL(std::move(feedURL))
{
}

QString UpdaterDelegate::feedURLStringForUpdater(Updater&)
{
    // The address is logged on every request, so each check leaves a line naming the feed it used.
    info(QStringLiteral("Providing feed URL: ") + m_feedURL);
    return m_feedURL;
}

void UpdaterDelegate::didFinishLoadingAppcast(Updater&)
{
    info(QStringLiteral("Finished loading appcast"));
}

void UpdaterDelegate::didFindValidUpdate(Updater&, const UpdateItem& item)
{
    info(QStringLiteral("Found valid update: ") + item.displayVersionString);
}

void UpdaterDelegate::didNotFindUpdate(Updater&)
{
    info(QStringLiteral("No update found"));
}

void UpdaterDelegate::willInstallUpdate(Updater&, const UpdateItem& item)
{
    info(QStringLiteral("Will install update: ") + item.displayVersionString);
}

void UpdaterDelegate::didAbortWithError(Updater&, const QString& error)
{
    info(QStringLiteral("Update aborted with error: ") + error);
}

void UpdaterDelegate::didFinishUpdateCycle(Updater&, UpdateCheckKind, const std::optional<QString>& error)
{
    // The timestamp is taken before the outcome is logged; an unset `now` gives a UTC time, never
    // local time.
    const QDateTime date = now ? now() : QDateTime::currentDateTimeUtc();
    // With no listener set, the timestamp is dropped and only the outcome below is logged.
    if (onLastUpdateCheckDate)
        onLastUpdateCheckDate(date);
    if (error)
        info(QStringLiteral("Update cycle finished with error: ") + *error);
    else
        info(QStringLiteral("Update cycle finished successfully"));
}

} // namespace zelvora
