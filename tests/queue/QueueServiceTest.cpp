/*
 * Unit tests for the queue service and its job records, run on QueueFixture's fakes. They cover
 * type parsing and status equality, and refusal of a duplicate job for the same project, track and
 * type while one is active. They also cover the cancellation flag that holds a restart back, a
 * cancel cascading to the track's other jobs, ended jobs keeping their outcome, status delivery
 * from another thread, and which engine reports end which jobs. The rest cover test jobs, clearing
 * ended jobs and which work is lost on quit. Time moves by scheduler.advance, posted work is
 * delivered by settle or finishWork, and a held extractor keeps a key-moments job processing.
 */
#include "QueueFixture.h"

#include "support/WaitUntil.h"

#include <QSignalSpy>

#include <thread>

using namespace zelvora;
using namespace zelvora::testing;

namespace {

const QString kCanceled = QStringLiteral("Canceled by user");

TEST(JobRecordsTest, TypesAndStatusesCompareAsTheQueueReliesOn)
{
    // Raw values match exactly; the lowercase spelling is rejected.
    EXPECT_EQ(JobType::fromRawValue(QStringLiteral("Key Moments")), JobType::keyMoments);
    EXPECT_EQ(JobType::fromRawValue(QStringLiteral("Local Transcription")), JobType::localTranscription);
    EXPECT_FALSE(JobType::fromRawValue(QStringLiteral("key moments")));
    EXPECT_FALSE(JobType::fromRawValue(QString()));

    // Processing statuses compare by exact progress, so 0.5 and 0.50001 differ.
    EXPECT_EQ(JobStatus::processing(0.5), JobStatus::processing(0.5));
    EXPECT_NE(JobStatus::processing(0.5), JobStatus::processing(0.50001));
    EXPECT_NE(JobStatus::failed(QStringLiteral("a")), JobStatus::failed(QStringLiteral("b")));
    EXPECT_NE(JobStatus::queued(), JobStatus::completed());

    QueuedJob a(JobType::transcription, QStringLiteral("P"), 0, QStringLiteral("P"));
    QueuedJob b(JobType::transcription, QStringLiteral("P"), 0, QStringLiteral("P"));
    // Each job gets its own id, even with identical arguments.
    EXPECT_NE(a.id, b.id);
    QSignalSpy spy(&a, &QueuedJob::statusChanged);
    a.setStatus(JobStatus::queued()); // unchanged value, still announced
    EXPECT_EQ(spy.count(), 1);
}

using QueueServiceTest = QueueFixture;

TEST_F(QueueServiceTest, RefusedDuplicateNeverRunsAndTheCallerGetsTheRunningJob)
{
    keyMoments.holdUntilReleased = true;
    // Held, so the first job is still processing when the duplicate arrives.
    QueuedJobPtr first = queue->addKeyMomentsJob(QStringLiteral("P"), 0, QStringLiteral("Talk"), QStringLiteral("ctx"));
    settle();
    ASSERT_TRUE(keyMoments.waitStarted());

    // Only the user context differs from the first request; it still counts as the same job.
    QueuedJobPtr second = queue->addKeyMomentsJob(QStringLiteral("P"), 0, QStringLiteral("Talk"), std::nullopt);
    settle();
    EXPECT_EQ(second, first);
    EXPECT_EQ(queue->allJobs().size(), 1);
    // The same request for another track, or another type, is a new job.
    auto otherTrack = makeJob(JobType::keyMoments, QStringLiteral("P"), 1);
    auto otherType = makeJob(JobType::transcription, QStringLiteral("P"), 0);
    // An accepted job is answered with its uuid string.
    EXPECT_EQ(queue->addJob(otherTrack), otherTrack->uuidString());
    EXPECT_EQ(queue->addJob(otherType), otherType->uuidString());

    keyMoments.release();
    keyMoments.release(); // would let a wrongly started duplicate end too
    finishWork();
    // Only the first job reached the extractor, despite the two releases.
    EXPECT_EQ(keyMoments.calls().size(), 1u) << "the refused job must not run";
    EXPECT_EQ(first->status(), JobStatus::completed());
    // Once the first has ended, the same request is entered again.
    auto again = makeJob(JobType::keyMoments, QStringLiteral("P"), 0);
    EXPECT_EQ(queue->addJob(again), again->uuidString());
}

struct CancelCase {
    const char* name;
    std::optional<double> retryAfter; // seconds after the cancel; none: no retry
    bool runs;                        // the job's work starts after all
};

// Lets gtest print a case by its name in failure messages.
void PrintTo(const CancelCase& c, std::ostream* os)
{
    *os << c.name;
}

class CancelTable : public QueueFixture, public ::testing::WithParamInterface<CancelCase> {};

TEST_P(CancelTable, CancelFlagHoldsTheJobBackForFiveSeconds)
{
    const CancelCase& c = GetParam();
    QueuedJobPtr job = queue->addKeyMomentsJob(QStringLiteral("P"), 0, QStringLiteral("Talk"), std::nullopt);
    // Called before settle, so the job's posted start step is delivered only after the cancel.
    ASSERT_TRUE(queue->cancelJob(job->id)); // before its start step has run
    settle();
    EXPECT_EQ(job->status(), JobStatus::failed(kCanceled));
    // The cancel leaves a flag in settings under the job's key.
    EXPECT_TRUE(settings.boolValue(QueueService::cancellationFlagKey(*job)));

    if (c.retryAfter) {
        scheduler.advance(*c.retryAfter);
        // retryJob accepts in both retry cases; the flag decides whether the work then runs, with
        // 4.9 s still held back and 5.0 s let through.
        ASSERT_TRUE(queue->retryJob(job->id));
        settle();
    }
    finishWork();
    if (c.runs) {
        EXPECT_EQ(job->status(), JobStatus::completed());
        EXPECT_EQ(keyMoments.calls().size(), 1u);
    } else {
        EXPECT_EQ(job->status(), JobStatus::failed(kCanceled));
        EXPECT_TRUE(keyMoments.calls().empty()) << "a cancelled job must not reach its processor";
    }
}

// Instance names come from each case's name field.
INSTANTIATE_TEST_SUITE_P(Cases, CancelTable,
                         ::testing::Values(CancelCase{"BeforeStart", std::nullopt, false},
                                           CancelCase{"RetryWithinFiveSeconds", 4.9, false},
                                           CancelCase{"RetryAfterFiveSeconds", 5.0, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(QueueServiceTest, CancelCascadesToTheTracksOtherJobsAndEnds)
{
    // Project Q needs a video path and an extracted entry for its cloud job to start.
    knownProjects << QStringLiteral("Q");
    engine.extracted = {QStringLiteral("P_0"), QStringLiteral("Q_0")};
    keyMoments.holdUntilReleased = true;
    QueuedJobPtr cloud = queue->addTranscriptionJob(QStringLiteral("P"), 0, QStringLiteral("Talk"), TranscriptionOption::cloud);
    QueuedJobPtr moments = queue->addKeyMomentsJob(QStringLiteral("P"), 0, QStringLiteral("Talk"), std::nullopt);
    QueuedJobPtr otherTrack = queue->addKeyMomentsJob(QStringLiteral("P"), 1, QStringLiteral("Talk"), std::nullopt);
    QueuedJobPtr otherProject = queue->addTranscriptionJob(QStringLiteral("Q"), 0, QStringLiteral("Q"), TranscriptionOption::cloud);
    settle();
    ASSERT_TRUE(cloud->status().isProcessing());
    ASSERT_TRUE(moments->status().isProcessing());

    QSignalSpy cancelled(queue.get(), &QueueService::jobUpdated);
    EXPECT_TRUE(queue->cancelJob(cloud->id));
    settle();
    EXPECT_EQ(cloud->status(), JobStatus::failed(kCanceled));
    // Only the failed state of the cascaded job is checked, not its text.
    EXPECT_TRUE(moments->status().isFailed()) << moments->status().toString().toStdString();
    EXPECT_TRUE(otherTrack->status().isActive());
    EXPECT_TRUE(otherProject->status().isActive());
    // The engine is asked to cancel P track 0 only; Q's job is untouched.
    EXPECT_TRUE(engine.cancelCalls.contains(QStringLiteral("P_0")));
    EXPECT_FALSE(engine.cancelCalls.contains(QStringLiteral("Q_0")));
    EXPECT_FALSE(queue->activeJobs().contains(cloud));
    EXPECT_FALSE(queue->activeJobs().contains(moments));

    // The held extraction finishes later; the job keeps the end the cascade gave it.
    const JobStatus cascaded = moments->status();
    keyMoments.holdUntilReleased = false;
    keyMoments.release();
    keyMoments.release();
    finishWork();
    EXPECT_EQ(moments->status(), cascaded);
}

TEST_F(QueueServiceTest, AnEndedJobKeepsItsOutcome)
{
    auto job = makeJob(JobType::transcription);
    queue->addJob(job);
    queue->updateJobStatus(job->id, JobStatus::completed());
    // cancelJob returns false for an ended job and leaves its status alone.
    EXPECT_FALSE(queue->cancelJob(job->id)) << "cancelling a completed job must not rewrite its outcome";
    EXPECT_EQ(job->status(), JobStatus::completed());

    auto cancelled = makeJob(JobType::keyMoments);
    queue->addJob(cancelled);
    ASSERT_TRUE(queue->cancelJob(cancelled->id));
    // The spy starts after the cancel, so any later change would count; none of the three updates
    // below may touch the cancelled job or emit jobUpdated.
    QSignalSpy updates(queue.get(), &QueueService::jobUpdated);
    queue->updateJobStatus(cancelled->id, JobStatus::processing(0.7));
    queue->updateJobStatusForProject(QStringLiteral("P"), 0, JobStatus::completed());
    queue->updateJobProgress(cancelled->id, 0.9);
    EXPECT_EQ(cancelled->status(), JobStatus::failed(kCanceled));
    EXPECT_EQ(updates.count(), 0);
}

TEST_F(QueueServiceTest, StatusFromAnotherThreadReachesTheJobOnTheGuiThread)
{
    auto job = makeJob(JobType::transcription, QStringLiteral("P"), 2);
    queue->addJob(job);
    // Sent from a thread that is not the GUI thread and joined before the checks.
    std::thread worker([this] { queue->updateJobStatusForProject(QStringLiteral("P"), 2, JobStatus::failed(QStringLiteral("timed out"))); });
    worker.join();
    EXPECT_TRUE(job->status().isQueued()) << "the lists change only on the GUI thread";
    // The posted update arrives once events are processed, carrying its error text.
    EXPECT_TRUE(waitUntil([&] { return job->status().isFailed(); }, 5000));
    EXPECT_EQ(job->status().error(), QStringLiteral("timed out"));
    EXPECT_TRUE(queue->activeJobs().isEmpty());
}

TEST_F(QueueServiceTest, EngineStatusesEndTheTracksTranscriptionJobsOnly)
{
    keyMoments.holdUntilReleased = true;
    QueuedJobPtr moments = queue->addKeyMomentsJob(QStringLiteral("P"), 1, QStringLiteral("Talk"), std::nullopt);
    auto finished = makeJob(JobType::transcription, QStringLiteral("P"), 1);
    auto transcription = makeJob(JobType::transcription, QStringLiteral("P"), 1);
    auto local = makeJob(JobType::localTranscription, QStringLiteral("P"), 1);
    queue->addJob(finished);
    queue->updateJobStatus(finished->id, JobStatus::completed());
    queue->addJob(transcription);
    queue->addJob(local);
    settle();
    ASSERT_TRUE(keyMoments.waitStarted());

    // A status that is not an end leaves the extraction active.
    engine.publishTerminal(QStringLiteral("P"), 1, TranscriptionTypes::TranscriptionStatus::extractingAudio(0.5));
    EXPECT_TRUE(moments->status().isActive());
    // An error report fails both transcription jobs of P track 1 with its message, but leaves the
    // completed one and the extraction as they were.
    engine.publishTerminal(QStringLiteral("P"), 1,
                           TranscriptionTypes::TranscriptionStatus::error(QStringLiteral("gone"), QStringLiteral("X"), 9));
    EXPECT_EQ(transcription->status(), JobStatus::failed(QStringLiteral("gone")));
    EXPECT_EQ(local->status(), JobStatus::failed(QStringLiteral("gone")));
    EXPECT_EQ(finished->status(), JobStatus::completed());
    EXPECT_TRUE(moments->status().isProcessing()) << "a transcription's end is not the extraction's";

    // The same for the transcription service's own report of a finished transcription.
    queue->updateJobStatusForProject(QStringLiteral("P"), 1, JobStatus::completed());
    EXPECT_TRUE(moments->status().isProcessing());
    EXPECT_TRUE(queue->activeJobs().contains(moments));

    // The extraction ends with its real outcome.
    keyMoments.error = QStringLiteral("The model refused");
    keyMoments.release();
    finishWork();
    EXPECT_EQ(moments->status(), JobStatus::failed(QStringLiteral("The model refused")));
}

TEST_F(QueueServiceTest, CancellingATranscriptionStillEndsTheTracksKeyMomentsJob)
{
    keyMoments.holdUntilReleased = true;
    QueuedJobPtr moments = queue->addKeyMomentsJob(QStringLiteral("P"), 0, QStringLiteral("Talk"), std::nullopt);
    auto transcription = makeJob(JobType::localTranscription, QStringLiteral("P"), 0);
    queue->addJob(transcription);
    settle();
    ASSERT_TRUE(keyMoments.waitStarted());
    ASSERT_TRUE(queue->cancelJob(transcription->id));
    settle();
    // The engine then reports the cancelled transcription as failed.
    engine.publishTerminal(QStringLiteral("P"), 0, TranscriptionTypes::TranscriptionStatus::failed(QStringLiteral("cancelled")));
    EXPECT_EQ(transcription->status(), JobStatus::failed(kCanceled));
    // The track's key-moments job ends with the same user-cancel text.
    EXPECT_EQ(moments->status(), JobStatus::failed(kCanceled));
    EXPECT_FALSE(queue->activeJobs().contains(moments));
    keyMoments.release();
    finishWork();
    EXPECT_EQ(moments->status(), JobStatus::failed(kCanceled));
    EXPECT_TRUE(keyMoments.stored().isEmpty()) << "a cancelled extraction stores nothing";
}

TEST_F(QueueServiceTest, TestJobsPlayTheirSequenceOnceAndStopWhenCancelled)
{
    int lastCount = -1;
    // Keeps the count from the latest queue-count notification.
    NotificationObservation count(notifications, QString::fromLatin1(QueueService::updateQueueCountNotification),
                                  [&](const Notification& n) { lastCount = n.userInfo.value(QStringLiteral("count")).toInt(); });
    QueuedJobPtr job = queue->addTestJob(false);
    EXPECT_EQ(queue->addTestJob(false), job) << "a second test job within its run is refused";
    EXPECT_EQ(queue->allJobs().size(), 1);
    // Half a second in, the test job reports progress 0.3; by 2.5 seconds it has completed and the
    // count falls to 0.
    scheduler.advance(0.5);
    EXPECT_EQ(job->status(), JobStatus::processing(0.3));
    scheduler.advance(2.0);
    EXPECT_EQ(job->status(), JobStatus::completed());
    EXPECT_EQ(lastCount, 0);
    EXPECT_EQ(scheduler.pendingCount(), 0u) << "the refused duplicate plays nothing";

    // The persistent variant is still at 0.4 after 4.5 seconds; after the cancel, 20 more seconds
    // of timers do not change its status.
    QueuedJobPtr persistent = queue->addTestJob(true);
    scheduler.advance(4.5);
    EXPECT_EQ(persistent->status(), JobStatus::processing(0.4));
    ASSERT_TRUE(queue->cancelJob(persistent->id));
    scheduler.advance(20.0);
    EXPECT_EQ(persistent->status(), JobStatus::failed(kCanceled));
}

TEST_F(QueueServiceTest, ClearCompletedKeepsActiveJobsInOrder)
{
    auto queued = makeJob(JobType::transcription, QStringLiteral("A"));
    auto processing = makeJob(JobType::transcription, QStringLiteral("B"));
    auto completed = makeJob(JobType::transcription, QStringLiteral("C"));
    auto cancelled = makeJob(JobType::transcription, QStringLiteral("D"));
    for (const auto& job : {queued, processing, completed, cancelled})
        queue->addJob(job);
    queue->updateJobStatus(processing->id, JobStatus::processing(0.2));
    queue->updateJobStatus(completed->id, JobStatus::completed());
    queue->cancelJob(cancelled->id);
    // Completed and cancelled jobs go; queued and processing stay in their original order.
    queue->clearCompletedJobs();
    EXPECT_EQ(queue->allJobs(), (QList<QueuedJobPtr>{queued, processing}));
    // A job that is still queued cannot be retried.
    EXPECT_FALSE(queue->retryJob(queued->id));
}

} // namespace

// Quitting throws away an on-device transcription, and a cloud one until the service holds it
// (its transcript id stored for the next start); a cloud one being polled goes on at the service.
TEST_F(QueueServiceTest, WorkLostOnQuitIsTranscriptionTheNextStartCannotResume)
{
    // One row of the quit table: an optional job type and status, an optional resume-record key
    // and whether work counts as lost.
    struct Case {
        const char* name;
        std::optional<JobType> type; // none: no job at all
        JobStatus status;
        const char* storedIdKey; // the resume record present, if any
        bool lost;
    };
    // Lost: every on-device job not yet ended, and a cloud job without a record for its own track.
    // The record for P track 0 with processing 0.7 counts as polled, while a record for track 1
    // does not cover track 0. Ended jobs and key-moments work are never lost.
    const Case cases[] = {
        {"no job", std::nullopt, JobStatus::queued(), nullptr, false},
        {"on-device queued", JobType::localTranscription, JobStatus::queued(), nullptr, true},
        {"on-device running", JobType::localTranscription, JobStatus::processing(0.4), nullptr, true},
        {"on-device running, a resume record of the track", JobType::localTranscription, JobStatus::processing(0.4),
         "active_transcription_P_0", true},
        {"cloud queued", JobType::transcription, JobStatus::queued(), nullptr, true},
        {"cloud extracting", JobType::transcription, JobStatus::processing(0.25), nullptr, true},
        {"cloud uploading", JobType::transcription, JobStatus::processing(0.6), nullptr, true},
        {"cloud uploading, another track being polled", JobType::transcription, JobStatus::processing(0.6),
         "active_transcription_P_1", true},
        {"cloud polling", JobType::transcription, JobStatus::processing(0.7), "active_transcription_P_0", false},
        {"on-device completed", JobType::localTranscription, JobStatus::completed(), nullptr, false},
        {"cloud failed", JobType::transcription, JobStatus::failed(QStringLiteral("no")), nullptr, false},
        {"key moments running", JobType::keyMoments, JobStatus::processing(0.5), nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh queue, and the settings the fixture shares are cleared of the
        // previous case's records.
        makeQueue();
        settings.clear();
        if (c.type) {
            auto job = makeJob(*c.type);
            queue->addJob(job);
            queue->updateJobStatus(job->id, c.status);
            settle();
        }
        if (c.storedIdKey)
            settings.setValue(QString::fromLatin1(c.storedIdKey), QStringLiteral("5551234-abcd"));
        EXPECT_EQ(queue->hasWorkLostOnQuit(), c.lost);
    }
}
