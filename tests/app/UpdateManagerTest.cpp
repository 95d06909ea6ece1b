/*
 * Tests UpdateManager and its Updater controller, using a FakeHttpServer for feeds and a FakeClock
 * for time. The fixture builds managers over one in-memory SettingsStore and one shared clock, so
 * values stored by one manager in a test are read by the next. Checks are driven through
 * setUserDriver's three callbacks (update found, up to date, error) and end when
 * updateCycleFinished fires. The tests cover feed outcomes, a user check made during an automatic
 * one, a refused feed URL, loading and storing settings, the arithmetic of the schedule, oversized
 * intervals, and a date stored after the manager is gone.
 */
#include "app/UpdateManager.h"
#include "platform/SettingsStore.h"
#include "support/FakeClock.h"
#include "support/FakeHttpServer.h"
#include "support/LogCapture.h"
#include "support/WaitUntil.h"

#include <QSignalSpy>
#include <QTimer>

#include <gtest/gtest.h>

#include <limits>

using namespace zelvora;
using namespace zelvora::testing;

namespace {

// Builds an RSS feed with one item whose title, link and short version string use shortVersion,
// with the sparkle:version element fixed at 900. extraItems is appended after that item inside the
// channel.
QByteArray appcast(const QByteArray& shortVersion, const QByteArray& extraItems = {})
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
           "<rss version=\"2.0\" xmlns:sparkle=\"http://www.andymatuschak.org/xml-namespaces/sparkle\">"
           "<channel><title>Zelvora</title>"
           "<item><title>Zelvora "
        + shortVersion + "</title><link>https://zelvora.app/releases/" + shortVersion
        + "</link><sparkle:version>900</sparkle:version><sparkle:shortVersionString>" + shortVersion
        + "</sparkle:shortVersionString>"
          "<enclosure url=\"https://zelvora.app/Zelvora.tar.gz\" length=\"1\" type=\"application/octet-stream\"/>"
          "</item>"
        + extraItems + "</channel></rss>";
}

class UpdateManagerTest : public ::testing::Test {
protected:
    // The current version defaults to "1.4.0"; every feed case is compared against it.
    std::unique_ptr<UpdateManager> makeManager(const QString& feed, const QString& version = QStringLiteral("1.4.0"))
    {
        return std::make_unique<UpdateManager>(m_settings, feed, version, nullptr, m_clock);
    }

    SettingsStore m_settings; // in memory
    // The clock is shared so the test can read and advance the time the manager sees.
    std::shared_ptr<FakeClock> m_clock = std::make_shared<FakeClock>();
};

} // namespace

TEST_F(UpdateManagerTest, ReportsNewerSameOlderAndMalformedFeeds)
{
    // expectedLog is a substring looked for in the captured log. found means the item callback
    // ran; error means the error callback got a non-empty text.
    struct Case {
        const char* name;
        QByteArray body;
        int status;
        const char* expectedLog;
        bool found;
        bool error;
    };
    // "newer" shows versions compare by number per part: 10 > 4, though the text "1.10" sorts
    // before "1.4". "newer among older" finds 1.5, not 900, so a short version string takes
    // precedence and an item without one is compared by sparkle:version.
    const Case cases[] = {
        {"newer", appcast("1.10.0"), 200, "UpdateManager: Found valid update: 1.10.0", true, false},
        {"newer among older", appcast("1.2", "<item><sparkle:version>1.5</sparkle:version></item>"), 200,
         "UpdateManager: Found valid update: 1.5", true, false},
        {"same", appcast("1.4.0"), 200, "UpdateManager: No update found", false, false},
        {"older", appcast("1.3.9"), 200, "UpdateManager: No update found", false, false},
        {"malformed xml", "<rss><channel><item>", 200, "UpdateManager: Update aborted with error: ", false, true},
        {"not an appcast", "{\"version\":\"9.9\"}", 200, "UpdateManager: Update aborted with error: ", false, true},
        {"no comparable version", appcast("soon"), 200, "UpdateManager: Update aborted with error: ", false, true},
        {"server error", "gone", 404, "UpdateManager: Update aborted with error: ", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The handler captures the case by reference and serves its body and status with an RSS
        // content type for every request.
        FakeHttpServer server([&c](const FakeHttpRequest&) {
            FakeHttpResponse response = FakeHttpResponse::text(c.body, c.status);
            response.headers = {qMakePair(QByteArray("Content-Type"), QByteArray("application/rss+xml"))};
            return response;
        });
        const QString feed = server.baseUrl().toString() + "/appcast.xml";
        auto manager = makeManager(feed);

        std::optional<UpdateItem> shown;
        bool upToDate = false;
        QString shownError;
        // The callbacks are given in the order found, up to date, error.
        manager->updaterController().setUserDriver({
            [&](const UpdateItem& item, const QString&) { shown = item; },
            [&](const QString&) { upToDate = true; },
            [&](const QString& error) { shownError = error; },
        });
        LogCapture logs;
        QSignalSpy finished(&manager->updaterController(), &Updater::updateCycleFinished);
        manager->checkForUpdates();
        ASSERT_TRUE(waitUntil([&] { return finished.count() == 1; }));

        EXPECT_TRUE(logs.contains("UpdateManager: Manually checking for updates"));
        EXPECT_TRUE(logs.contains("UpdateManager: Providing feed URL: " + feed));
        EXPECT_TRUE(logs.contains(c.expectedLog)) << logs.lines().join('\n').toStdString();
        EXPECT_EQ(shown.has_value(), c.found);
        // Up to date is reported only when nothing was found and no error occurred.
        EXPECT_EQ(upToDate, !c.found && !c.error);
        EXPECT_EQ(!shownError.isEmpty(), c.error);
        EXPECT_TRUE(logs.contains(c.error ? "UpdateManager: Update cycle finished with error: "
                                          : "UpdateManager: Update cycle finished successfully"));
        // Every cycle, also a failed one, records its date.
        EXPECT_EQ(manager->lastUpdateCheckDate(), m_clock->now());
        EXPECT_EQ(m_settings.dateValue(UpdateManager::lastCheckDateKey), m_clock->now());
        // Exactly one GET per check: the feed is fetched once.
        ASSERT_EQ(server.requestCount(), 1);
        EXPECT_EQ(server.requests().first().method, "GET");
        EXPECT_EQ(server.requests().first().path(), "/appcast.xml");
        // infoUrl comes from the item's link, checked only for the single-item newer feed.
        if (c.found && std::string(c.name) == "newer") {
            EXPECT_EQ(shown->infoUrl, QUrl("https://zelvora.app/releases/1.10.0"));
        }
    }
}

// "Check for Updates" chosen while an automatic check is under way answers with that check's
// outcome rather than saying nothing.
TEST_F(UpdateManagerTest, AUserCheckDuringAnAutomaticOneShowsItsOutcome)
{
    struct Case {
        const char* name;
        QByteArray body;
        bool found;
    };
    const Case cases[] = {{"up to date", appcast("1.4.0"), false}, {"newer", appcast("1.10.0"), true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeHttpServer server([&c](const FakeHttpRequest&) {
            FakeHttpResponse response = FakeHttpResponse::text(c.body, 200);
            // A 300 ms delay keeps the automatic check waiting while the user's check is made.
            response.delayMs = 300; // the automatic check is still waiting when the user asks
            return response;
        });
        auto manager = makeManager(server.baseUrl().toString() + "/appcast.xml");
        int shownFound = 0;
        int shownUpToDate = 0;
        manager->updaterController().setUserDriver({
            [&](const UpdateItem&, const QString&) { ++shownFound; },
            [&](const QString&) { ++shownUpToDate; },
            [&](const QString&) {},
        });
        QSignalSpy finished(&manager->updaterController(), &Updater::updateCycleFinished);
        manager->updaterController().checkForUpdatesInBackground();
        ASSERT_TRUE(manager->updaterController().sessionInProgress());
        // Made while the background session is running; the wait below ends at the first finished
        // cycle.
        manager->checkForUpdates();
        ASSERT_TRUE(waitUntil([&] { return finished.count() == 1; }));
        EXPECT_EQ(shownFound, c.found ? 1 : 0);
        // An up-to-date outcome reaches the user exactly once because the user asked during the
        // session.
        EXPECT_EQ(shownUpToDate, c.found ? 0 : 1) << "the user's check said nothing";

        // The next automatic check is quiet again.
        manager->updaterController().checkForUpdatesInBackground();
        ASSERT_TRUE(waitUntil([&] { return finished.count() == 2; }));
        // The second background check, with no user request, adds no up-to-date notice.
        EXPECT_EQ(shownUpToDate, c.found ? 0 : 1);
    }
}

TEST_F(UpdateManagerTest, FeedOverPlainHttpToAnotherHostIsRefused)
{
    // No server is needed, because the URL is refused before any request is sent.
    auto manager = makeManager(QStringLiteral("http://updates.example.org/appcast.xml"));
    QString shownError;
    // Only the error callback is set; the other two are empty functions.
    manager->updaterController().setUserDriver({{}, {}, [&](const QString& error) { shownError = error; }});
    QSignalSpy finished(&manager->updaterController(), &Updater::updateCycleFinished);
    manager->checkForUpdates();
    ASSERT_TRUE(waitUntil([&] { return finished.count() == 1; }));
    EXPECT_TRUE(shownError.contains("HTTPS")) << shownError.toStdString();
}

TEST_F(UpdateManagerTest, LoadsStoredSettingsWithOneDefaultForAutomaticChecks)
{
    {
        LogCapture logs;
        auto manager = makeManager(QStringLiteral("https://zelvora.app/appcast.xml"));
        EXPECT_EQ(manager->automaticallyChecksForUpdates(), UpdateManager::defaultAutomaticallyChecksForUpdates());
        EXPECT_FALSE(manager->automaticallyChecksForUpdates()) << "an absent key reads as off";
        EXPECT_FALSE(manager->updaterController().automaticallyChecksForUpdates());
        EXPECT_FALSE(manager->updaterController().secondsUntilNextScheduledCheck().has_value());
        // An absent interval reads as 86400 seconds, one day.
        EXPECT_EQ(manager->updateCheckInterval(), 86400.0);
        EXPECT_FALSE(manager->lastUpdateCheckDate().isValid());
        EXPECT_TRUE(logs.contains("UpdateManager: Loaded settings - Auto check: false, Interval: 86400.0"));
    }
    m_settings.setValue(UpdateManager::automaticallyChecksKey, true);
    EXPECT_TRUE(makeManager(QStringLiteral("https://zelvora.app/appcast.xml"))->updaterController().automaticallyChecksForUpdates());
    m_settings.setValue(UpdateManager::automaticallyChecksKey, false);
    // A text value where a number of seconds is expected falls back to one day.
    m_settings.setValue(UpdateManager::checkIntervalKey, QStringLiteral("weekly"));
    const QDateTime last(QDate(2025, 12, 31), QTime(8, 0), Qt::UTC);
    m_settings.setValue(UpdateManager::lastCheckDateKey, last);
    auto manager = makeManager(QStringLiteral("https://zelvora.app/appcast.xml"));
    EXPECT_FALSE(manager->automaticallyChecksForUpdates());
    EXPECT_FALSE(manager->updaterController().automaticallyChecksForUpdates());
    EXPECT_EQ(manager->updateCheckInterval(), 86400.0) << "a text interval falls back to one day";
    EXPECT_EQ(manager->lastUpdateCheckDate(), last);
}

TEST_F(UpdateManagerTest, SettersReachUpdaterAndStoreUnchangedValues)
{
    auto manager = makeManager(QStringLiteral("https://zelvora.app/appcast.xml"));
    LogCapture logs;
    manager->setAutomaticallyChecksForUpdates(false);
    // A negative interval is passed through to both the updater and the store without clamping.
    manager->setUpdateCheckInterval(-5);
    EXPECT_FALSE(manager->updaterController().automaticallyChecksForUpdates());
    // Reading with a default of true proves that false was actually stored.
    EXPECT_FALSE(m_settings.boolValue(UpdateManager::automaticallyChecksKey, true));
    EXPECT_EQ(manager->updaterController().updateCheckInterval(), -5.0);
    EXPECT_EQ(m_settings.doubleValue(UpdateManager::checkIntervalKey), -5.0);
    EXPECT_TRUE(logs.contains("UpdateManager: Setting automatic update checking to false"));
    EXPECT_TRUE(logs.contains("UpdateManager: Setting update check interval to -5.0 seconds"));
}

TEST_F(UpdateManagerTest, AutomaticChecksFollowFlagIntervalAndLastCheck)
{
    auto manager = makeManager(QStringLiteral("https://zelvora.app/appcast.xml"));
    Updater& updater = manager->updaterController();
    // Seven days is 604800 seconds.
    manager->setUpdateCheckInterval(7 * 86400.0);

    manager->setAutomaticallyChecksForUpdates(false);
    EXPECT_FALSE(updater.secondsUntilNextScheduledCheck().has_value()) << "no schedule while turned off";

    manager->setAutomaticallyChecksForUpdates(true);
    ASSERT_TRUE(updater.secondsUntilNextScheduledCheck().has_value());
    // With no last check date, the first check is due after kFirstCheckDelay rather than a full
    // interval.
    EXPECT_DOUBLE_EQ(*updater.secondsUntilNextScheduledCheck(), Updater::kFirstCheckDelay)
        << "never checked: the first check comes shortly after start, not one whole interval later";
    m_clock->advance(Updater::kFirstCheckDelay + 5);
    // Five seconds past the delay gives 0, never a negative wait.
    EXPECT_DOUBLE_EQ(*updater.secondsUntilNextScheduledCheck(), 0.0);

    updater.setLastUpdateCheckDate(m_clock->now().addSecs(-86400));
    // A last check one day ago with a seven-day interval leaves 7 − 1 = 6 days, which is 518400
    // seconds.
    EXPECT_DOUBLE_EQ(*updater.secondsUntilNextScheduledCheck(), 6 * 86400.0);
    updater.setLastUpdateCheckDate(m_clock->now().addSecs(-30 * 86400));
    // Thirty days ago is 23 days past due, so the wait is clamped to 0.
    EXPECT_DOUBLE_EQ(*updater.secondsUntilNextScheduledCheck(), 0.0) << "overdue: check now";

    manager->setUpdateCheckInterval(0);
    updater.setLastUpdateCheckDate(m_clock->now());
    // An interval of 0 with a last check just now waits kMinimumCheckInterval, which acts as a
    // floor.
    EXPECT_DOUBLE_EQ(*updater.secondsUntilNextScheduledCheck(), Updater::kMinimumCheckInterval)
        << "a zero interval is stored as given but never makes the updater spin";
}

// A stored interval that is not a number of seconds the schedule can count in milliseconds reads
// as absent: one day from the last check, on a timer that waits, never one restarting at once.
TEST_F(UpdateManagerTest, AnIntervalBeyondTheScheduleReadsAsTheDefault)
{
    struct Case {
        const char* name;
        QVariant stored;
        double expectedInterval;
    };
    // The limit is 64-bit milliseconds, about 9.223e18. 9.2e15 seconds × 1000 = 9.2e18 fits, while
    // 9.3e15 × 1000 = 9.3e18 does not, and neither do the largest qlonglong, 1e300, infinity or
    // NaN.
    const Case cases[] = {
        {"the largest whole number", QVariant(qlonglong(9223372036854775807LL)), 86400.0},
        {"1e300", 1e300, 86400.0},
        {"just past 64-bit milliseconds", 9.3e15, 86400.0},
        {"infinite", std::numeric_limits<double>::infinity(), 86400.0},
        {"not a number", std::numeric_limits<double>::quiet_NaN(), 86400.0},
        {"monthly", 30 * 86400.0, 30 * 86400.0},
        {"just within 64-bit milliseconds", 9.2e15, 9.2e15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_settings.setValue(UpdateManager::automaticallyChecksKey, true);
        m_settings.setValue(UpdateManager::checkIntervalKey, c.stored);
        // The last check one hour ago makes the expected wait the interval minus 3600. For
        // example, monthly gives 2592000 − 3600 = 2588400 seconds.
        m_settings.setValue(UpdateManager::lastCheckDateKey, m_clock->now().addSecs(-3600));
        auto manager = makeManager(QStringLiteral("https://zelvora.app/appcast.xml"));
        Updater& updater = manager->updaterController();
        EXPECT_EQ(manager->updateCheckInterval(), c.expectedInterval);
        ASSERT_TRUE(updater.secondsUntilNextScheduledCheck().has_value());
        EXPECT_DOUBLE_EQ(*updater.secondsUntilNextScheduledCheck(), c.expectedInterval - 3600);

        // The same value set while running: the schedule holds, whatever the manager keeps.
        updater.setUpdateCheckInterval(c.stored.toDouble());
        EXPECT_DOUBLE_EQ(*updater.secondsUntilNextScheduledCheck(), c.expectedInterval - 3600);
        // The first QTimer child of the updater is taken to be its schedule timer.
        QTimer* timer = updater.findChild<QTimer*>();
        ASSERT_NE(timer, nullptr);
        EXPECT_TRUE(timer->isActive());
        // The timer's remaining time must exceed one hour (3600 × 1000 ms); the default case
        // leaves 82800 seconds.
        EXPECT_GT(timer->remainingTime(), 3600 * 1000) << "the timer waits rather than firing at once";
    }
}

TEST_F(UpdateManagerTest, EndOfCycleAfterManagerIsGoneStillStoresTheDate)
{
    auto manager = makeManager(QStringLiteral("https://zelvora.app/appcast.xml"));
    // The delegate's callback is copied out before the manager is destroyed.
    auto callback = manager->updaterDelegate().onLastUpdateCheckDate;
    manager.reset();
    const QDateTime date(QDate(2026, 2, 2), QTime(2, 2), Qt::UTC);
    // Called after the manager is gone, the callback still writes the date into the fixture's
    // settings store.
    callback(date);
    EXPECT_EQ(m_settings.dateValue(UpdateManager::lastCheckDateKey), date);
}
