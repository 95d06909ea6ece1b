/*
 * Checks that three kinds of outgoing request (update check, feedback submission, crash report
 * sending) do not take a thread of Qt's global pool while the server holds back its answer; they
 * use the waiting-work pool instead. Each case's start function builds its objects inside a
 * Holder, starts the request, and returns a predicate that turns true once the client has seen the
 * request end. The test loop blocks the fake server's handler on a semaphore and waits until one
 * request has arrived. It then compares the active thread counts of the two pools, releases the
 * semaphore, and waits both for the predicate and for the waiting-work pool to drain.
 */
#include "app/CrashReporter.h"
#include "app/CrashReportingService.h"
#include "app/FeedbackService.h"
#include "app/UpdateManager.h"
#include "platform/HttpClient.h"
#include "platform/SettingsStore.h"
#include "platform/WaitingWork.h"
#include "support/FakeClock.h"
#include "support/FakeHttpServer.h"
#include "support/WaitUntil.h"

#include <QDir>
#include <QFile>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

using namespace zelvora;
using namespace zelvora::testing;

namespace {

// What one case keeps alive until its request has ended.
struct Holder {
    // Type-erased shared pointers keep every object a case builds alive until the Holder is
    // destroyed at the end of the loop iteration, after the pool has drained, so references
    // captured by the returned predicates stay valid.
    std::vector<std::shared_ptr<void>> objects;
    template <typename T>
    T& keep(std::shared_ptr<T> object)
    {
        // The Holder takes a share of ownership, so the returned reference stays valid for as long
        // as the Holder lives.
        objects.push_back(object);
        return *object;
    }
};

// One row of the table: a name for SCOPED_TRACE and a start function that sets a request going
// through a different client.
struct PeerRequestCase {
    const char* name;
    // Starts a request to `base` through the client; returns whether the client has seen its end.
    std::function<std::function<bool()>(const QUrl& base, Holder& holder, SettingsStore& settings, const QString& scratch)> start;
};

// Each case must lead to exactly one request to the server, because the test waits for a request
// count of exactly 1.
const PeerRequestCase kCases[] = {
    {"update check",
     [](const QUrl& base, Holder& holder, SettingsStore& settings, const QString&) -> std::function<bool()> {
         auto& manager = holder.keep(std::make_shared<UpdateManager>(settings, base.toString() + QStringLiteral("/appcast.xml"),
                                                                     QStringLiteral("1.0"), nullptr,
                                                                     std::make_shared<FakeClock>()));
         // The spy is kept in the holder so that the predicate below, which captures it by
         // reference, outlives this lambda.
         auto& finished = holder.keep(std::make_shared<QSignalSpy>(&manager.updaterController(), &Updater::updateCycleFinished));
         // Three empty callbacks stand in for the user driver, so whatever the check finds is
         // shown nowhere.
         manager.updaterController().setUserDriver({[](const UpdateItem&, const QString&) {}, [](const QString&) {},
                                                    [](const QString&) {}});
         manager.checkForUpdates();
         // The request counts as ended once the update cycle has finished exactly once.
         return [&finished] { return finished.count() == 1; };
     }},
    {"feedback submission",
     [](const QUrl& base, Holder& holder, SettingsStore& settings, const QString&) -> std::function<bool()> {
         auto& service = holder.keep(std::make_shared<FeedbackService>(settings, HttpClient::shared(),
                                                                       base.toString() + QStringLiteral("/formResponse")));
         // The flag is atomic because the completion callback sets it while the waiting predicate
         // reads it, possibly on another thread.
         auto& done = holder.keep(std::make_shared<std::atomic<bool>>(false));
         service.submitFeedback(QStringLiteral("Bug"), QStringLiteral("It froze."), QString(), QStringLiteral("Linux"),
                                [&done](bool, std::optional<QString>) { done = true; });
         return [&done] { return done.load(); };
     }},
    {"crash report sending",
     [](const QUrl& base, Holder& holder, SettingsStore& settings, const QString& scratch) -> std::function<bool()> {
         // The pending report file is written into the scratch folder before the CrashReporter
         // over that folder is built.
         QFile pending(QDir(scratch).filePath(QStringLiteral("crash-1700000000-7.json")));
         // If the file cannot be created, an already-true predicate is returned; the wait for a
         // server request below then fails the case.
         if (!pending.open(QIODevice::WriteOnly))
             return [] { return true; };
         pending.write("{\"signal\":11}");
         pending.close();
         auto& reporter = holder.keep(std::make_shared<CrashReporter>(scratch));
         auto& service = holder.keep(std::make_shared<CrashReportingService>(
             settings, reporter, base.toString() + QStringLiteral("/report"), QStringLiteral("1.0"), QStringLiteral("1")));
         service.setConsent(true); // sends the pending report in the background
         // Sending has ended once the reporter lists no pending reports.
         return [&reporter] { return reporter.pendingReports().isEmpty(); };
     }},
};

} // namespace

// A request that its server holds keeps a thread of the waiting-work pool, never one of the
// global pool: Qt's painting splits large fills over the global pool and waits for them, so a
// global-pool thread waiting for a server would stall the window for as long as the server takes.
TEST(PeerRequestThreadsTest, RequestsHeldByTheServerLeaveTheGlobalPoolFree)
{
    // Each case gets its own scratch folder, server, settings and holder. Holder is declared last,
    // so it is destroyed first, before the settings and server it refers to.
    for (const PeerRequestCase& c : kCases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir scratch;
        ASSERT_TRUE(scratch.isValid());
        QSemaphore release;
        // The handler blocks for up to 20000 ms for a permit, so a case that never releases it
        // still lets the server answer in the end. The answer is an empty 200 reply.
        FakeHttpServer server([&release](const FakeHttpRequest&) {
            release.tryAcquire(1, 20000);
            return FakeHttpResponse::text("", 200);
        });
        SettingsStore settings; // in memory
        Holder holder;
        const std::function<bool()> finished = c.start(server.baseUrl(), holder, settings, scratch.path());
        // Once the count reaches 1, the request is sitting inside the blocked handler, waiting for
        // its answer.
        ASSERT_TRUE(waitUntil([&] { return server.requestCount() == 1; }, 10000));
        EXPECT_EQ(QThreadPool::globalInstance()->activeThreadCount(), 0) << "the waiting request holds a global-pool thread";
        ASSERT_NE(waitingWorkPool(), nullptr);
        EXPECT_GE(waitingWorkPool()->activeThreadCount(), 1);
        release.release();
        EXPECT_TRUE(waitUntil(finished, 10000)) << "the request did not end once the server answered";
        // Draining the pool ensures no thread of this case is still running when its holder,
        // settings and server are destroyed.
        waitingWorkPool()->waitForDone();
    }
}
