/*
 * Tests how cloud transcription jobs move through the queue. One part is a static mapping from the
 * service's statuses to job statuses. The rest, through the queue fixture and its fake engine,
 * checks four things: a job finds the project's video through P/metadata.json; a track already
 * being transcribed is refused; a retried job ignores its earlier run's stream; and a cancel drops
 * the job's subscription. Each fixture test points the engine at a temporary directory holding
 * folder P. The helper start() adds a cloud job for track 0 of P and settles before the caller
 * checks its status.
 */
#include "QueueFixture.h"

#include "queue/CloudTranscriptionJobProcessor.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace zelvora;
using namespace zelvora::testing;

namespace {

using Status = TranscriptionTypes::TranscriptionStatus;

// One row of the mapping table: the service status, whether the job had to extract audio itself,
// and the expected job status, where nullopt means the status must leave the job as it was.
struct MappingCase {
    const char* name;
    Status status;
    bool withExtraction;
    std::optional<JobStatus> expected;
};

// The expected values halve extraction progress: 0.4 gives 0.2, 7.0 is clamped to 1 and gives 0.5,
// and NaN counts as 0; extraction reports are dropped when the audio was already there.
TEST(CloudStatusMappingTest, ServiceStatusesBecomeJobStatuses)
{
    // The job is for project P, track 1, so the rows naming track 0 or 2 or project Q check that
    // terminal statuses of other tracks are ignored.
    const QueuedJob job(JobType::transcription, QStringLiteral("P"), 1, QStringLiteral("Talk"));
    const MappingCase cases[] = {
        {"extracting, with extraction", Status::extractingAudio(0.4), true, JobStatus::processing(0.2)},
        {"extracting, audio already there", Status::extractingAudio(0.4), false, std::nullopt},
        {"extracting beyond 1 is clamped", Status::extractingAudio(7.0), true, JobStatus::processing(0.5)},
        {"extracting, not a number", Status::extractingAudio(std::nan("")), true, JobStatus::processing(0.0)},
        {"uploading", Status::uploadingAudio(), false, JobStatus::processing(0.6)},
        {"transcribing", Status::transcribing(QStringLiteral("x")), false, JobStatus::processing(0.7)},
        {"idle", Status::idle(), true, std::nullopt},
        {"completed, this track", Status::completed(QStringLiteral("P"), 1), false, JobStatus::completed()},
        {"completed, other track", Status::completed(QStringLiteral("P"), 0), false, std::nullopt},
        {"completed, other project", Status::completed(QStringLiteral("Q"), 1), false, std::nullopt},
        {"failed", Status::failed(QStringLiteral("boom")), false, JobStatus::failed(QStringLiteral("boom"))},
        {"error, this track", Status::error(QStringLiteral("late"), QStringLiteral("P"), 1), false,
         JobStatus::failed(QStringLiteral("late"))},
        {"error, other track", Status::error(QStringLiteral("late"), QStringLiteral("P"), 2), false, std::nullopt},
    };
    // One loop covers every row, so the row name is streamed into the failure message to say which
    // case broke.
    for (const MappingCase& c : cases)
        EXPECT_EQ(CloudTranscriptionJobProcessor::jobStatusFor(c.status, job, c.withExtraction), c.expected) << c.name;
}

class CloudTranscriptionJobTest : public QueueFixture {
protected:
    void SetUp() override
    {
        // The temporary directory must exist before its path becomes the engine's projects root;
        // folder P is made so that only metadata.json decides each case.
        ASSERT_TRUE(root.isValid());
        engine.projectsRoot = root.path();
        QDir(root.path()).mkpath(QStringLiteral("P"));
        QueueFixture::SetUp();
    }
    void writeMetadata(const QByteArray& content)
    {
        // Writes P/metadata.json under the temporary root; the test removes any earlier file
        // before writing, so each case sees only its own content.
        QFile file(root.filePath(QStringLiteral("P/metadata.json")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    QueuedJobPtr start()
    {
        // Track 0 of P with the cloud option; settle() lets the queue start or refuse the job
        // before the status is read.
        QueuedJobPtr job = queue->addTranscriptionJob(QStringLiteral("P"), 0, QStringLiteral("Talk"), TranscriptionOption::cloud);
        settle();
        return job;
    }
    QTemporaryDir root;
};

TEST_F(CloudTranscriptionJobTest, ProjectVideoIsFoundThroughTheMetadata)
{
    struct Case {
        const char* name;
        std::optional<QByteArray> metadata;
        QString failure;
    };
    // Every metadata file that exists but gives no usable string videoPath fails with this same
    // message; only a missing file gets its own message.
    const QString noVideo = QStringLiteral("Could not determine video path for project: P");
    const Case cases[] = {
        {"no metadata", std::nullopt, QStringLiteral("Project metadata not found for: P")},
        {"empty array", QByteArray("[]"), noVideo},
        {"empty object", QByteArray("{}"), noVideo},
        {"invalid JSON", QByteArray("{videoPath"), noVideo},
        {"number", QByteArray("{\"videoPath\": 5}"), noVideo},
    };
    for (const Case& c : cases) {
        // Removing the file first keeps one case's metadata from leaking into the next, and gives
        // the first row its missing file.
        QFile::remove(root.filePath(QStringLiteral("P/metadata.json")));
        if (c.metadata)
            writeMetadata(*c.metadata);
        QueuedJobPtr job = start();
        EXPECT_EQ(job->status(), JobStatus::failed(c.failure)) << c.name;
    }
    // None of the failing cases may reach the engine.
    EXPECT_TRUE(engine.cloudStarts.empty());

    // An extra key is tolerated. No audio is marked extracted, so the engine is started from the
    // video path read here.
    writeMetadata(R"({"videoPath": "/videos/talk.mp4", "other": 1})");
    QueuedJobPtr job = start();
    ASSERT_EQ(engine.cloudStarts.size(), 1u);
    EXPECT_TRUE(engine.cloudStarts[0].fromVideo);
    EXPECT_EQ(engine.cloudStarts[0].source, QStringLiteral("/videos/talk.mp4"));
    // 0.1 is the status right after the start; the first extraction report of 0.4 then maps to
    // 0.2, as in the table.
    EXPECT_EQ(job->status(), JobStatus::processing(0.1));
    engine.cloudStarts[0].stream->send(Status::extractingAudio(0.4));
    settle();
    EXPECT_EQ(job->status(), JobStatus::processing(0.2));
}

TEST_F(CloudTranscriptionJobTest, TrackAlreadyTranscribingRefusesTheJob)
{
    // The fake engine keys tracks as project_track, so P_0 marks track 0 of P as busy, and the
    // queue refuses the job before starting anything.
    engine.transcribing.insert(QStringLiteral("P_0"));
    QueuedJobPtr job = start();
    EXPECT_EQ(job->status(), JobStatus::failed(QStringLiteral("Duplicate transcription job - already in progress")));
    EXPECT_TRUE(engine.cloudStarts.empty());
    EXPECT_TRUE(queue->activeJobs().isEmpty());
}

TEST_F(CloudTranscriptionJobTest, RetriedJobEndsOnlyOnItsOwnRunsStatuses)
{
    // With P_0 marked extracted, the job starts from the extracted audio, hence fromVideo is
    // false.
    engine.extracted.insert(QStringLiteral("P_0"));
    QueuedJobPtr job = start();
    ASSERT_EQ(engine.cloudStarts.size(), 1u);
    EXPECT_FALSE(engine.cloudStarts[0].fromVideo);
    // The first run's stream is kept so the test can still send on it after the retry.
    auto first = engine.cloudStarts[0].stream;
    first->send(Status::uploadingAudio());
    settle();
    EXPECT_EQ(job->status(), JobStatus::processing(0.6));
    first->send(Status::failed(QStringLiteral("network down")));
    settle();
    EXPECT_EQ(job->status(), JobStatus::failed(QStringLiteral("network down")));
    first->send(Status::transcribing(QStringLiteral("late"))); // after the end: ignored
    settle();
    EXPECT_EQ(job->status(), JobStatus::failed(QStringLiteral("network down")));

    // The fake marks a track busy when a run starts and a failed status does not clear it, so
    // without this the retry would be refused as a duplicate.
    engine.transcribing.clear();
    ASSERT_TRUE(queue->retryJob(job->id));
    settle();
    ASSERT_EQ(engine.cloudStarts.size(), 2u);
    // The first run's stream still reports; none of it reaches the retried run.
    first->send(Status::completed(QStringLiteral("P"), 0));
    settle();
    // 0.1 is the retried run's starting value; the old stream's completed status for the same
    // track did not end it.
    EXPECT_EQ(job->status(), JobStatus::processing(0.1));
    engine.cloudStarts[1].stream->send(Status::transcribing(QStringLiteral("working")));
    settle();
    EXPECT_EQ(job->status(), JobStatus::processing(0.7));
    engine.cloudStarts[1].stream->send(Status::completed(QStringLiteral("P"), 0));
    settle();
    EXPECT_EQ(job->status(), JobStatus::completed());
    EXPECT_TRUE(queue->activeJobs().isEmpty());
}

TEST_F(CloudTranscriptionJobTest, CancelStopsFollowingTheJobsStream)
{
    engine.extracted.insert(QStringLiteral("P_0"));
    QueuedJobPtr job = start();
    ASSERT_EQ(engine.cloudStarts.size(), 1u);
    // The single subscriber is the job following its stream.
    EXPECT_EQ(engine.cloudStarts[0].stream->subscriberCount(), 1u);
    ASSERT_TRUE(queue->cancelJob(job->id));
    settle();
    EXPECT_EQ(job->status(), JobStatus::failed(QueueService::canceledByUserText()));
    // After the cancel, the job has unsubscribed from the stream.
    EXPECT_EQ(engine.cloudStarts[0].stream->subscriberCount(), 0u);
    // The fake's cancel removes P_0 from its busy set, so this shows the queue called the engine's
    // cancel for the track.
    EXPECT_FALSE(engine.isTranscribing(QStringLiteral("P"), 0)) << "the service's transcription is cancelled too";
}

} // namespace
