/*
 * Schedules and runs update checks against an appcast feed. A single-shot timer, re-armed by
 * `reschedule` after each settings change and each finished check, fires `scheduledCheckDue`. That
 * path and `checkForUpdates` both go through `runCheck`, which fetches the feed on a waiting-work
 * thread and hands the body back to the GUI thread. There `finishCheck` parses it with
 * `parseAppcast`, compares the newest item with the running version, reports to the delegate and
 * user driver, and records the check time. While `m_inProgress` is set no second check starts.
 */
#include "app/Updater.h"

#include "platform/Clock.h"
#include "platform/GuiThread.h"
#include "platform/HttpClient.h"
#include "platform/WaitingWork.h"

#include <QPointer>
#include <QVersionNumber>
#include <QXmlStreamReader>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>

namespace zelvora {

namespace {

// One day, the longest delay the timer is armed for; as milliseconds it fits an int.
constexpr qint64 kLongestTimerMs = 24LL * 3600 * 1000;
// One day in seconds, used when the set interval is not usable.
constexpr double kDefaultInterval = 86400.0;

std::optional<QVersionNumber> parseVersion(const QString& text)
{
    // The whole trimmed text must be a version: "1.2.3" parses, but "1.2.3-beta" stops at suffix 5
    // of 10 and is refused, as is empty text.
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    qsizetype suffix = 0;
    const QVersionNumber version = QVersionNumber::fromString(trimmed, &suffix);
    if (version.isNull() || suffix != trimmed.size())
        return std::nullopt;
    return version;
}

} // namespace

Updater::Updater(QString currentVersion, Delegate* delegate, HttpClient* http, std::shared_ptr<Clock> clock,
                 QObject* parent)
    : QObject(parent)
    , m_currentVersion(std::move(currentVersion))
    , m_delegate(delegate)
    , m_http(http ? http : &HttpClient::shared())
    , m_clock(clock ? std::move(clock) : Clock::system())
    , m_timer(this)
{
    // Single-shot: each firing leads to a fresh `reschedule` or to a check, which reschedules when
    // done.
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &Updater::scheduledCheckDue);
}

Updater::~Updater()
{
    // Waits for a fetch still running on its worker; the result it posts is dropped, because the
    // `QPointer` is null by then.
    m_request.waitForFinished();
}

void Updater::start()
{
    // Repeated calls keep the first start time, which the first-check delay counts from.
    if (m_started)
        return;
    m_started = true;
    m_startedAt = m_clock->now();
    reschedule();
}

void Updater::setAutomaticallyChecksForUpdates(bool enabled)
{
    m_automaticallyChecks = enabled;
    reschedule();
}

void Updater::setUpdateCheckInterval(double seconds)
{
    m_interval = seconds;
    reschedule();
}

void Updater::setLastUpdateCheckDate(const QDateTime& date)
{
    m_lastCheck = date;
    reschedule();
}

bool Updater::isUsableInterval(double seconds)
{
    // 2^63 as a double: the first millisecond count a qint64 cannot hold.
    constexpr double kMillisecondsLimit = 9223372036854775808.0;
    // 1e16 seconds is 1e19 ms, past 2^63 (about 9.22e18), so it is refused, as are infinity and
    // NaN; a negative value is judged by its magnitude.
    return std::isfinite(seconds) && std::fabs(seconds * 1000.0) < kMillisecondsLimit;
}

std::optional<double> Updater::secondsUntilNextScheduledCheck() const
{
    if (!m_started || !m_automaticallyChecks)
        return std::nullopt;
    // An unusable interval becomes one day and a shorter one is raised to the minimum; before any
    // check, the first check instead comes a fixed delay after start.
    double interval = isUsableInterval(m_interval) ? m_interval : kDefaultInterval;
    interval = std::max(interval, kMinimumCheckInterval);
    if (!m_lastCheck.isValid()) {
        const double sinceStart = static_cast<double>(m_startedAt.msecsTo(m_clock->now())) / 1000.0;
        return std::max(0.0, kFirstCheckDelay - sinceStart);
    }
    const double elapsed = static_cast<double>(m_lastCheck.msecsTo(m_clock->now())) / 1000.0;
    // With a one-hour interval and the last check 1000 s ago, the next is due in 2600 s; an
    // overdue check gives 0.
    return std::max(0.0, interval - elapsed);
}

void Updater::reschedule()
{
    m_timer.stop();
    const auto delay = secondsUntilNextScheduledCheck();
    if (!delay)
        return;
    // Capped while still a double: no delay, however long, becomes an integer it cannot fit.
    const double ms = std::clamp(*delay * 1000.0, 0.0, static_cast<double>(kLongestTimerMs));
    // After clamping to one day, the cast to int cannot overflow.
    m_timer.start(static_cast<int>(ms));
}

void Updater::scheduledCheckDue()
{
    const auto delay = secondsUntilNextScheduledCheck();
    if (!delay)
        return;
    // A timer capped at one day, or one that fires a little early, lands here with time left; a
    // seven-day wait is re-armed daily until due, and a second or less counts as due.
    if (*delay > 1.0) {
        reschedule();
        return;
    }
    checkForUpdatesInBackground();
}

void Updater::checkForUpdates()
{
    runCheck(UpdateCheckKind::UserInitiated);
}

void Updater::checkForUpdatesInBackground()
{
    runCheck(UpdateCheckKind::Background);
}

void Updater::runCheck(UpdateCheckKind kind)
{
    if (m_inProgress) {
        // The user asked while an automatic check runs: that check's outcome is the answer, and
        // it is shown to the user as their own check's would be.
        if (kind == UpdateCheckKind::UserInitiated)
            m_userWaiting = true;
        return;
    }
    m_inProgress = true;
    // No scheduled check fires while this one runs; `finishCheck` re-arms the timer.
    m_timer.stop();
    // With no delegate the feed address is empty.
    const QString feed = m_delegate ? m_delegate->feedURLStringForUpdater(*this) : QString();
    HttpRequest request;
    // In strict mode a malformed feed address gives an invalid URL rather than a repaired one.
    request.url = QUrl(feed, QUrl::StrictMode);
    request.timeoutMs = 30000;
    request.headers.append(qMakePair(QByteArray("Accept"), QByteArray("application/rss+xml, application/xml, text/xml")));
    QPointer<Updater> self(this);
    // Copied out so the worker reads no member of the updater.
    HttpClient* http = m_http;
    // The request waits for the update server: it holds a thread of the waiting-work pool, never
    // one of the global pool that painting waits for.
    m_request = QtConcurrent::run(waitingWorkThreads(), [self, http, request, kind] {
        const HttpResponse response = http->send(request);
        QString error;
        // A transport failure keeps its own message, and a non-success answer becomes a status
        // message; the body is passed on either way but is read only when no error is set.
        if (response.transportError)
            error = response.errorString;
        else if (!response.isSuccess())
            error = QStringLiteral("The update server answered with status %1").arg(response.statusCode);
        const QByteArray body = response.body;
        runOnGuiThread([self, kind, body, error] {
            if (self)
                self->finishCheck(kind, body, error);
        });
    });
}

void Updater::finishCheck(UpdateCheckKind kind, const QByteArray& body, const QString& transferError)
{
    // A user who asked during a background check gets this outcome as their own.
    if (m_userWaiting)
        kind = UpdateCheckKind::UserInitiated;
    m_userWaiting = false;
    QString error = transferError;
    std::optional<UpdateItem> found;
    // The feed is parsed only after a clean transfer.
    if (error.isEmpty()) {
        const AppcastParseResult parsed = parseAppcast(body);
        if (!parsed.error.isEmpty()) {
            error = parsed.error;
        } else {
            if (m_delegate)
                m_delegate->didFinishLoadingAppcast(*this);
            // Compared on the display version, the one `parseAppcast` ranks by.
            if (parsed.newest && isNewerVersion(parsed.newest->displayVersionString, m_currentVersion))
                found = parsed.newest;
        }
    }

    if (!error.isEmpty()) {
        if (m_delegate)
            m_delegate->didAbortWithError(*this, error);
        if (kind == UpdateCheckKind::UserInitiated && m_userDriver.showError)
            m_userDriver.showError(error);
    } else if (found) {
        if (m_delegate)
            m_delegate->didFindValidUpdate(*this, *found);
        // A found update is shown even after a background check; errors and "up to date" are shown
        // only when the user asked.
        if (m_userDriver.showUpdateFound)
            m_userDriver.showUpdateFound(*found, m_currentVersion);
    } else {
        if (m_delegate)
            m_delegate->didNotFindUpdate(*this);
        if (kind == UpdateCheckKind::UserInitiated && m_userDriver.showUpToDate)
            m_userDriver.showUpToDate(m_currentVersion);
    }

    m_inProgress = false;
    // Recorded after every outcome, failures included, so a failed check also waits a full
    // interval before the next scheduled one.
    m_lastCheck = m_clock->now();
    if (m_delegate)
        m_delegate->didFinishUpdateCycle(*this, kind, error.isEmpty() ? std::nullopt : std::optional<QString>(error));
    // Runs after `m_inProgress` is cleared and the time recorded, so the new delay counts from
    // this check.
    reschedule();
    emit updateCycleFinished();
}

bool Updater::isNewerVersion(const QString& candidate, const QString& current)
{
    const auto candidateVersion = parseVersion(candidate);
    if (!candidateVersion)
        return false;
    // An unreadable candidate is never newer; an unreadable current version counts as 0, so any
    // readable candidate above 0 is newer.
    const QVersionNumber currentVersion = parseVersion(current).value_or(QVersionNumber(0));
    return QVersionNumber::compare(*candidateVersion, currentVersion) > 0;
}

AppcastParseResult Updater::parseAppcast(const QByteArray& document)
{
    AppcastParseResult result;
    QXmlStreamReader reader(document);
    // The first element must be rss; otherwise the reader's error or "not an appcast" is returned.
    if (!reader.readNextStartElement() || reader.name() != QLatin1String("rss")) {
        result.error = reader.hasError()
            ? QStringLiteral("The update feed could not be read: %1").arg(reader.errorString())
            : QStringLiteral("The update feed is not an appcast");
        return result;
    }

    struct Candidate {
        UpdateItem item;
        QVersionNumber version;
    };
    std::optional<Candidate> best;
    int items = 0;
    // Only elements between <item> and </item> are read, so the channel's own title and link are
    // ignored; `name()` is the local name, so prefixed names match too.
    bool inItem = false;
    QString shortVersion;
    QString version;
    UpdateItem current;

    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement()) {
            const auto name = reader.name();
            if (name == QLatin1String("item")) {
                inItem = true;
                ++items;
                // Each item starts from blank fields.
                current = UpdateItem();
                shortVersion.clear();
                version.clear();
            } else if (inItem && name == QLatin1String("title")) {
                current.title = reader.readElementText();
            } else if (inItem && name == QLatin1String("link")) {
                current.infoUrl = QUrl(reader.readElementText().trimmed());
            } else if (inItem && name == QLatin1String("shortVersionString")) {
                shortVersion = reader.readElementText().trimmed();
            } else if (inItem && name == QLatin1String("version")) {
                version = reader.readElementText().trimmed();
            } else if (inItem && name == QLatin1String("enclosure")) {
                for (const QXmlStreamAttribute& attribute : reader.attributes()) {
                    // Enclosure attributes fill only a version not yet set; a version element
                    // later in the item still replaces them.
                    if (attribute.name() == QLatin1String("shortVersionString") && shortVersion.isEmpty())
                        shortVersion = attribute.value().toString().trimmed();
                    else if (attribute.name() == QLatin1String("version") && version.isEmpty())
                        version = attribute.value().toString().trimmed();
                }
            }
        } else if (reader.isEndElement() && reader.name() == QLatin1String("item")) {
            inItem = false;
            current.versionString = version;
            // The short version, when given, is compared and shown; otherwise the plain version
            // stands in.
            current.displayVersionString = shortVersion.isEmpty() ? version : shortVersion;
            const auto parsed = parseVersion(current.displayVersionString);
            // Only a strictly greater version replaces the best, so among equal versions the first
            // item wins; an item with an unreadable version is skipped.
            if (parsed && (!best || QVersionNumber::compare(*parsed, best->version) > 0))
                best = Candidate{current, *parsed};
        }
    }
    if (reader.hasError()) {
        result.error = QStringLiteral("The update feed could not be read: %1").arg(reader.errorString());
        return result;
    }
    // A feed with items but none readable is an error; a feed with no items is not, and gives no
    // newest.
    if (items > 0 && !best) {
        result.error = QStringLiteral("The update feed lists no version that can be compared");
        return result;
    }
    if (best) {
        // Only a secure web page is offered to the user.
        if (best->item.infoUrl.scheme().toLower() != QLatin1String("https"))
            best->item.infoUrl = QUrl();
        result.newest = best->item;
    }
    return result;
}

} // namespace zelvora
