/*
 * Checks how crash reporting follows user consent. A CrashReportingService reads and writes the
 * consent flag in an in-memory SettingsStore, and it starts or stops the CrashReporter it is
 * given. When a fatal signal arrives, that reporter writes a JSON report file into a reports
 * folder and sends pending reports to an HTTP endpoint on a later start. Real crashes happen in a
 * forked child, so the test process survives them. Background sending is awaited through
 * waitForBackgroundWork, and a FakeHttpServer counts what reaches the endpoint.
 */
#include "app/CrashReporter.h"
#include "app/CrashReportingService.h"
#include "platform/SettingsStore.h"
#include "support/FakeHttpServer.h"
#include "support/LogCapture.h"
#include "support/WaitUntil.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHostInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSemaphore>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

using namespace zelvora;
using namespace zelvora::testing;

namespace {

// Each test gets its own temporary directory and settings store, so consent and report files never
// carry over from one test to the next.
class CrashReportingTest : public ::testing::Test {
protected:
    // Every path the tests use lies under this directory, so if it could not be created the test
    // body is skipped rather than run against a missing folder.
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    // The folder need not exist yet; tests that plant report files create it with mkpath first,
    // and the others leave it to the reporter.
    QString reportsDir() const { return m_dir.filePath(QStringLiteral("reports")); }

    // Makes the fake crash a fatal signal would leave behind.
    void crashChildProcess(CrashReporter& reporter, int signalNumber)
    {
        // The reporter must already be running when the process forks, because the child inherits
        // its signal handling; without that the child dies leaving no report and the caller's
        // pendingReports check fails.
        ASSERT_TRUE(reporter.isRunning());
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // Only the child takes this branch; _exit skips atexit handlers and static destructors, so
        // the child does not tear down state it shares with the parent's test run.
        if (child == 0) {
            ::raise(signalNumber);
            ::_exit(0); // not reached while the handler works
        }
        // The handler must let the child die from the signal it received; a handler that returned
        // and let _exit(0) run would show here as a normal exit and fail WIFSIGNALED.
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the child must still die from the signal";
        EXPECT_EQ(WTERMSIG(status), signalNumber);
    }

    QTemporaryDir m_dir;
    // Both runs of a test that builds two services share this store, so consent set in the first
    // run is read back by initialize in the second.
    SettingsStore m_settings; // in memory
};

} // namespace

TEST_F(CrashReportingTest, StartsOnlyWithConsentAndStopsWhenItIsWithdrawn)
{
    LogCapture logs;
    CrashReporter reporter(reportsDir());
    CrashReportingService service(m_settings, reporter, QStringLiteral("http://127.0.0.1:9/report"),
                                  QStringLiteral("1.2.3"), QStringLiteral("45"));

    // No consent is stored yet, so initialize declines and the reporter stays stopped;
    // setUserContext then only logs its refusal.
    service.initialize();
    EXPECT_FALSE(service.isInitialized());
    EXPECT_FALSE(reporter.isRunning());
    EXPECT_TRUE(logs.contains("CrashReportingService: User consent not given, skipping initialization"));
    service.setUserContext(QStringLiteral("USER"));
    EXPECT_TRUE(logs.contains("CrashReportingService: Cannot set user context - not initialized"));

    // setConsent(true) both stores the flag and initializes at once, which starts the reporter and
    // logs the release version.
    service.setConsent(true);
    EXPECT_TRUE(m_settings.boolValue(CrashReportingService::userConsentKey));
    EXPECT_TRUE(service.isInitialized());
    EXPECT_TRUE(reporter.isRunning());
    EXPECT_TRUE(logs.contains("CrashReportingService: Setting release version to 1.2.3"));

    logs.clear();
    service.initialize();
    EXPECT_TRUE(logs.contains("CrashReportingService: Already initialized"));

    service.setConsent(false);
    // Reading with a default of true tells a stored false apart from a missing key, which would
    // pass a plain false check.
    EXPECT_FALSE(m_settings.boolValue(CrashReportingService::userConsentKey, true));
    EXPECT_FALSE(service.isInitialized());
    EXPECT_FALSE(reporter.isRunning()) << "withdrawing consent stops the reporter";

    // Consent is given once more and then withdrawn, which leaves the reporter stopped before the
    // objects are destroyed.
    service.setConsent(true);
    EXPECT_TRUE(reporter.isRunning()) << "consent given again starts it again";
    service.setConsent(false);
}

TEST_F(CrashReportingTest, ReportCarriesReleaseContextsAndUserButNoHostName)
{
    CrashReporter reporter(reportsDir());
    CrashReportingService service(m_settings, reporter, QStringLiteral("http://127.0.0.1:9/report"),
                                  QStringLiteral("1.2.3"), QStringLiteral("45"));
    service.setConsent(true);
    service.setUserContext(QStringLiteral("0F0E0D0C-AAAA-BBBB-CCCC-000000000001"));

    // Builds the same JSON text a crash would write, without crashing, so its fields can be
    // inspected directly.
    const QByteArray text = reporter.reportForSignal(SIGSEGV, 1700000000);
    const QJsonObject report = QJsonDocument::fromJson(text).object();
    ASSERT_FALSE(report.isEmpty()) << text.toStdString();
    // The release field is the version passed to the service, joined to a fixed prefix by '@'.
    EXPECT_EQ(report.value("release").toString(), "com.zelvora@1.2.3");
    EXPECT_EQ(report.value("signal").toInt(), SIGSEGV);
    EXPECT_EQ(report.value("user").toObject().value("id").toString(), "0F0E0D0C-AAAA-BBBB-CCCC-000000000001");
    const QJsonObject app = report.value("contexts").toObject().value("app").toObject();
    EXPECT_EQ(app.value("app_version").toString(), "1.2.3");
    EXPECT_EQ(app.value("build_number").toString(), "45");
    // The default of true makes a missing is_debug key fail the check instead of passing as false.
    EXPECT_EQ(app.value("is_debug").toBool(true), false);
    const QJsonObject device = report.value("contexts").toObject().value("device").toObject();
    EXPECT_TRUE(device.contains("os_version"));
    EXPECT_GT(device.value("processor_count").toInt(), 0);

    const QString host = QSysInfo::machineHostName();
    // An empty host name would be found inside any text, so the search below only means something
    // when a name exists.
    ASSERT_FALSE(host.isEmpty());
    EXPECT_FALSE(QString::fromUtf8(text).contains(host)) << "a report must not name the machine";
    service.setConsent(false);
}

TEST_F(CrashReportingTest, FatalSignalWritesReportThatIsSentAtNextStartWithConsent)
{
    FakeHttpServer server([](const FakeHttpRequest&) { return FakeHttpResponse::json("{}", 200); });
    const QString endpoint = server.baseUrl().toString() + QStringLiteral("/report");

    // First run: consent given, then the process dies from a fatal signal.
    {
        // The first run sits in its own scope, so its reporter and service are destroyed before
        // the second run opens the same folder.
        CrashReporter reporter(reportsDir());
        CrashReportingService service(m_settings, reporter, endpoint, QStringLiteral("2.0"), QStringLiteral("7"));
        service.setConsent(true);
        // Any background work started by giving consent finishes before the crash, so the single
        // pending report can only come from the child.
        reporter.waitForBackgroundWork();
        service.setUserContext(QStringLiteral("ANON-1"));
        // The user context set just before the fork is copied into the child, which is why the
        // written report carries it.
        crashChildProcess(reporter, SIGABRT);
        ASSERT_EQ(reporter.pendingReports().size(), 1);
        reporter.stop();
    }
    // The handler only writes a file, so the endpoint sees no request until a later start.
    EXPECT_EQ(server.requestCount(), 0) << "nothing is sent while the crash happens";

    // If no file exists, value(0) yields an empty name and the open below fails at the assert.
    QFile file(QDir(reportsDir()).filePath(QDir(reportsDir()).entryList(QDir::Files).value(0)));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonObject written = QJsonDocument::fromJson(file.readAll()).object();
    EXPECT_EQ(written.value("signal").toInt(), SIGABRT);
    EXPECT_EQ(written.value("user").toObject().value("id").toString(), "ANON-1");
    file.close();

    // Next start with consent: the report goes to the endpoint and is removed.
    {
        CrashReporter reporter(reportsDir());
        CrashReportingService service(m_settings, reporter, endpoint, QStringLiteral("2.0"), QStringLiteral("7"));
        // initialize, not setConsent, is called here: consent comes from the store written in the
        // first run, and the report is sent and removed after the 200 answer.
        service.initialize();
        reporter.waitForBackgroundWork();
        ASSERT_EQ(server.requestCount(), 1);
        const FakeHttpRequest request = server.requests().first();
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.path(), "/report");
        EXPECT_EQ(QJsonDocument::fromJson(request.body).object().value("signal").toInt(), SIGABRT);
        EXPECT_TRUE(reporter.pendingReports().isEmpty());
        service.setConsent(false);
    }
}

TEST_F(CrashReportingTest, PendingReportIsNotSentWithoutConsentAndIsKeptWhenRefused)
{
    FakeHttpServer server([](const FakeHttpRequest&) { return FakeHttpResponse::text("busy", 503); });
    const QString endpoint = server.baseUrl().toString() + QStringLiteral("/report");
    // The report is planted by hand in the reporter's folder, as a previous crash would have left
    // it.
    QDir().mkpath(reportsDir());
    QFile pending(QDir(reportsDir()).filePath("crash-1700000000-42.json"));
    ASSERT_TRUE(pending.open(QIODevice::WriteOnly));
    pending.write("{\"signal\":11}");
    pending.close();

    CrashReporter reporter(reportsDir());
    CrashReportingService service(m_settings, reporter, endpoint, QStringLiteral("2.0"), QStringLiteral("7"));
    service.initialize();
    reporter.waitForBackgroundWork();
    EXPECT_EQ(server.requestCount(), 0) << "no consent, nothing leaves the machine";

    // Writing the flag straight to the store bypasses setConsent, so nothing starts until
    // initialize is called again.
    m_settings.setValue(CrashReportingService::userConsentKey, true);
    service.initialize();
    reporter.waitForBackgroundWork();
    // The endpoint answers 503, so the single attempt fails and the report file remains.
    EXPECT_EQ(server.requestCount(), 1);
    EXPECT_EQ(reporter.pendingReports().size(), 1) << "a refused report stays for the next start";

    service.setConsent(false);
    EXPECT_TRUE(reporter.pendingReports().isEmpty()) << "withdrawing consent discards unsent reports";
}

TEST_F(CrashReportingTest, WithdrawingConsentDoesNotWaitForAReportBeingSent)
{
    // The endpoint takes the report and holds the request open until released.
    QSemaphore release;
    FakeHttpServer server([&](const FakeHttpRequest&) {
        // The handler blocks for up to ten seconds, holding the first request open until the test
        // releases it.
        release.tryAcquire(1, 10000);
        return FakeHttpResponse::json("{}", 200);
    });
    const QString endpoint = server.baseUrl().toString() + QStringLiteral("/report");
    QDir().mkpath(reportsDir());
    // With two files, one is in flight and the other still waits when consent is withdrawn; each
    // QFile closes when it leaves the loop body.
    for (const char* name : {"crash-1700000000-1.json", "crash-1700000001-2.json"}) {
        QFile pending(QDir(reportsDir()).filePath(name));
        ASSERT_TRUE(pending.open(QIODevice::WriteOnly));
        pending.write("{\"signal\":11}");
    }

    CrashReporter reporter(reportsDir());
    CrashReportingService service(m_settings, reporter, endpoint, QStringLiteral("2.0"), QStringLiteral("7"));
    service.setConsent(true); // starts sending the pending reports in the background
    ASSERT_TRUE(waitUntil([&] { return server.requestCount() == 1; }, 5000));

    QElapsedTimer clock;
    clock.start();
    service.setConsent(false);
    EXPECT_LT(clock.elapsed(), 1000) << "withdrawal must not wait for the endpoint";
    EXPECT_FALSE(reporter.isRunning());
    EXPECT_TRUE(reporter.pendingReports().isEmpty()) << "unsent reports are discarded at once";

    // The send is abandoned while the endpoint still holds the request: nothing more goes out.
    clock.restart();
    // This returns quickly only if the request in flight is aborted rather than waiting on the
    // handler's ten-second hold.
    reporter.waitForBackgroundWork();
    EXPECT_LT(clock.elapsed(), 2000) << "the request in flight is aborted";
    release.release();
    // The pause leaves room for a late second request to arrive after the handler is released; the
    // count must stay at one.
    QTest::qWait(200);
    EXPECT_EQ(server.requestCount(), 1);
    EXPECT_TRUE(reporter.pendingReports().isEmpty());
}
