/*
 * Shared base for the queue tests. It builds a QueueService over a fake transcription engine,
 * in-memory settings, a notification centre, a fake clock and a manual scheduler, plus a
 * key-moments extractor that reports to RecordingKeyMoments. Subclasses and tests change the fake
 * fields (holdUntilReleased, knownProjects, rawTranscript and others) directly. makeQueue rebuilds
 * only the queue, so the fakes and their records carry over between calls. settle and finishWork
 * pump the queue's posted GUI-thread work, and finishWork also joins its worker threads.
 */
#pragma once

#include "FakeTranscriptionEngine.h"
#include "ManualJobScheduler.h"

#include "platform/NotificationCenter.h"
#include "platform/SettingsStore.h"
#include "queue/KeyMomentsExtractor.h"
#include "queue/QueueService.h"
#include "support/FakeClock.h"

#include <gtest/gtest.h>

#include <QSemaphore>

#include <memory>
#include <mutex>

namespace zelvora::testing {

// A key-moments engine that records what it was given. With `holdUntilReleased`, an extraction
// waits for `release()`; it stores (appends to `stored`) only when the job is not cancelled by then.
class RecordingKeyMoments {
public:
    // One record per extractKeyMoments call, taken before any hold, so a blocked or cancelled
    // extraction is still counted.
    struct Call {
        QString text;
        QString projectID;
        int track = 0;
        std::optional<QString> userContext;
    };

    // Every instance refers back to one owner, so all extractors made by factory() share a single
    // call record, store record and pair of semaphores.
    class Extractor final : public KeyMomentsExtractor {
    public:
        explicit Extractor(RecordingKeyMoments& owner)
            : m_owner(owner)
        {
        }
        Result extractKeyMoments(const QString& text, const QString& projectID, int track,
                                 const std::optional<QString>& userContext,
                                 const std::shared_ptr<const std::atomic<bool>>& cancelled) override
        {
            {
                std::lock_guard lock(m_owner.m_mutex);
                m_owner.m_calls.push_back({text, projectID, track, userContext});
            }
            // Released only after the call is recorded, so a true waitStarted means calls()
            // already holds it.
            m_owner.m_started.release();
            // Blocks the worker thread. A release() that came earlier is counted by the semaphore
            // and lets it through at once.
            if (m_owner.holdUntilReleased)
                m_owner.m_release.acquire();
            // A set error is returned before the cancel flag is read, so it wins even for a
            // cancelled job.
            if (m_owner.error)
                return {false, *m_owner.error};
            // Read only after the hold, so a cancel that lands while the extraction is held stops
            // the store.
            if (cancelled->load())
                return {false, QStringLiteral("Key moments extraction was cancelled")};
            std::lock_guard lock(m_owner.m_mutex);
            // Stored as project and track joined by an underscore, e.g. "Talk" track 0 gives
            // "Talk_0".
            m_owner.m_stored.push_back(projectID + QLatin1Char('_') + QString::number(track));
            return {true, {}};
        }

    private:
        RecordingKeyMoments& m_owner;
    };

    std::function<std::unique_ptr<KeyMomentsExtractor>()> factory()
    {
        return [this] { return std::make_unique<Extractor>(*this); };
    }
    // Takes one start; each extraction that begins adds exactly one, and the wait gives up after
    // ms milliseconds.
    bool waitStarted(int ms = 5000) { return m_started.tryAcquire(1, ms); }
    void release() { m_release.release(); }
    std::vector<Call> calls() const
    {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }
    QStringList stored() const
    {
        std::lock_guard lock(m_mutex);
        return m_stored;
    }

    bool holdUntilReleased = false;
    std::optional<QString> error;

private:
    // Mutable so the const accessors can lock it.
    mutable std::mutex m_mutex;
    std::vector<Call> m_calls;
    QStringList m_stored;
    QSemaphore m_started;
    QSemaphore m_release;
};

// A queue on fakes: engine, in-memory settings, its own notification centre, a fake clock and
// manual timers.
class QueueFixture : public ::testing::Test {
protected:
    void SetUp() override { makeQueue(); }
    void TearDown() override
    {
        // A held extraction is released first; otherwise waitForWorkers would block on it forever.
        keyMoments.holdUntilReleased = false;
        keyMoments.release();
        if (queue)
            queue->waitForWorkers();
        queue.reset();
    }

    // Lets a subclass change the dependencies after the defaults are set and before the queue is
    // built.
    virtual void adjust(QueueService::Dependencies&) {}

    void makeQueue()
    {
        QueueService::Dependencies deps;
        deps.engine = &engine;
        deps.settings = &settings;
        deps.notifications = &notifications;
        deps.clock = clock;
        deps.scheduler = &scheduler;
        deps.makeKeyMomentsExtractor = keyMoments.factory();
        // Both transcript lookups ignore project and track and return the fields' values at call
        // time, since they read through this.
        deps.transcripts.getFormattedTranscript = [this](const QString&, int) { return displayLines; };
        deps.transcripts.getRawTranscript = [this](const QString&, int) { return rawTranscript; };
        // Projects missing from knownProjects get no video path.
        deps.projectVideoPath = [this](const QString& id) -> std::optional<QString> {
            if (knownProjects.contains(id))
                return QStringLiteral("/videos/") + id + QStringLiteral(".mp4");
            return std::nullopt;
        };
        adjust(deps);
        queue = std::make_unique<QueueService>(deps);
    }

    // Delivers the queue's posted GUI-thread work.
    void settle() { ManualJobScheduler::deliverPosted(); }
    // The same after the key-moments tasks have ended (none may be held).
    void finishWork()
    {
        ManualJobScheduler::deliverPosted();
        queue->waitForWorkers();
        ManualJobScheduler::deliverPosted();
    }

    // Creates a job outside the queue, with the display name "Project " plus the project, e.g.
    // "Project R"; tests enter it with addJob.
    QueuedJobPtr makeJob(JobType type, const QString& project = QStringLiteral("P"), int track = 0)
    {
        return std::make_shared<QueuedJob>(type, project, track, QStringLiteral("Project ") + project);
    }

    FakeTranscriptionEngine engine;
    SettingsStore settings{QString()};
    NotificationCenter notifications;
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    ManualJobScheduler scheduler{*clock};
    RecordingKeyMoments keyMoments;
    std::optional<QList<QPair<QString, double>>> displayLines;
    std::optional<QString> rawTranscript = QStringLiteral("raw words");
    QStringList knownProjects{QStringLiteral("P")};
    std::unique_ptr<QueueService> queue;
};

} // namespace zelvora::testing
