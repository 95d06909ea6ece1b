/*
 * Drives QueueViewModel through a manual scheduler and checks how it spaces its refreshes,
 * throttles progress, sets its active and completed flags, formats status texts and titles, routes
 * cancels and updates single rows of its list model. The fixture builds the view model on the
 * shared queue, clock and scheduler. It lets the refresh that creation asks for fire, and only
 * then attaches a spy to refreshed, so each test counts from zero. Time moves only when a test
 * calls scheduler.advance, so every timing below is exact.
 */
#include "QueueFixture.h"

#include "queue/QueueJobListModel.h"
#include "queue/QueueViewModel.h"

#include <QSignalSpy>

#include <cmath>
#include <limits>

using namespace zelvora;
using namespace zelvora::testing;

namespace {

class QueueViewModelTest : public QueueFixture {
protected:
    void SetUp() override
    {
        QueueFixture::SetUp();
        // The view model holds the fixture's queue, clock and scheduler, so TearDown destroys it
        // before the fixture's own teardown runs.
        viewModel = std::make_unique<QueueViewModel>(*queue, clock, scheduler);
        scheduler.advance(1.0); // past the refresh that creation asks for
        // Made after the first advance so the refresh from creation is not counted.
        refreshes = std::make_unique<QSignalSpy>(viewModel.get(), &QueueViewModel::refreshed);
    }
    void TearDown() override
    {
        // The spy is connected to the view model, so it goes first.
        refreshes.reset();
        viewModel.reset();
        QueueFixture::TearDown();
    }
    std::unique_ptr<QueueViewModel> viewModel;
    std::unique_ptr<QSignalSpy> refreshes;
};

TEST_F(QueueViewModelTest, RequestsWithinHalfASecondCoalesceIntoOneRefresh)
{
    // An immediate request refreshes synchronously, which makes the count 1 before any time
    // passes.
    viewModel->updateUI(true);
    ASSERT_EQ(refreshes->count(), 1);
    for (int i = 0; i < 3; ++i) { // at 0.1, 0.2 and 0.3 s
        scheduler.advance(0.1);
        viewModel->updateUI(false);
    }
    EXPECT_EQ(refreshes->count(), 1);
    // Requests came at 0.1, 0.2 and 0.3 s, and the delayed refresh is due 0.5 s after the first
    // one, at 0.6 s.
    scheduler.advance(0.29); // 0.59 s
    EXPECT_EQ(refreshes->count(), 1);
    scheduler.advance(0.01); // 0.6 s: 0.5 s after the first request
    EXPECT_EQ(refreshes->count(), 2);
    scheduler.advance(1.0);
    EXPECT_EQ(refreshes->count(), 2) << "one delayed refresh carries all three requests";

    // A request 0.5 s after the last refresh refreshes at once and drops the delayed one.
    viewModel->updateUI(true);
    // The last refresh was at 0.6 s and the clock now reads 1.6 s, so the forced request was
    // refresh 3. The request at 1.7 s is delayed, and the one at 2.1 s comes 0.5 s after the 1.6 s
    // refresh, so it makes refresh 4 at once and the pending delay never adds a fifth.
    scheduler.advance(0.1);
    viewModel->updateUI(false);
    scheduler.advance(0.4);
    viewModel->updateUI(false);
    EXPECT_EQ(refreshes->count(), 4);
    scheduler.advance(1.0);
    EXPECT_EQ(refreshes->count(), 4);
}

TEST_F(QueueViewModelTest, ProgressIsThrottledButAnEndShowsAtOnce)
{
    auto job = makeJob(JobType::transcription);
    queue->addJob(job);
    scheduler.advance(1.0);
    refreshes->clear();
    // 20 updates over 2 s against a 0.5 s spacing gives about 4 refreshes. The range allows for
    // where the window edges fall.
    for (int i = 1; i <= 20; ++i) { // 10 progress updates a second for 2 s
        queue->updateJobStatus(job->id, JobStatus::processing(i / 20.0));
        scheduler.advance(0.1);
    }
    EXPECT_GE(refreshes->count(), 3);
    EXPECT_LE(refreshes->count(), 5);

    refreshes->clear();
    queue->updateJobStatus(job->id, JobStatus::failed(QStringLiteral("boom")));
    EXPECT_GE(refreshes->count(), 1) << "a failed job refreshes at once";

    // A job reported ended while the view model still lists it as active gets a second look.
    auto stuck = makeJob(JobType::keyMoments);
    // The status is set directly on a job the queue never saw, so the view model's active list and
    // the job's status disagree.
    stuck->setStatus(JobStatus::completed());
    viewModel->setActiveJobs({stuck});
    refreshes->clear();
    emit queue->jobUpdated(stuck);
    EXPECT_EQ(refreshes->count(), 1);
    // The recheck comes 0.5 s after the immediate refresh.
    scheduler.advance(0.5);
    EXPECT_EQ(refreshes->count(), 2);
}

TEST_F(QueueViewModelTest, FlagsFollowTheReceivedLists)
{
    auto failed = makeJob(JobType::transcription, QStringLiteral("A"));
    queue->addJob(failed);
    EXPECT_TRUE(viewModel->hasActiveJobs());
    EXPECT_FALSE(viewModel->hasCompletedJobs());
    queue->cancelJob(failed->id);
    EXPECT_FALSE(viewModel->hasActiveJobs());
    EXPECT_FALSE(viewModel->hasCompletedJobs()) << "a job update alone leaves the flag until the next list";
    // Adding a job sends a new list, and only then does the cancelled job count as completed.
    queue->addJob(makeJob(JobType::transcription, QStringLiteral("B")));
    EXPECT_TRUE(viewModel->hasCompletedJobs()) << "only a failed job ended: it still counts";
}

TEST(QueueViewModelTextTest, StatusTextsAndTitles)
{
    struct Case {
        JobStatus status;
        QString text;
    };
    const QString thirty = QString(30, QLatin1Char('x'));
    QString flags; // 31 flags: each is one character to the reader, four UTF-16 units
    for (int i = 0; i < 31; ++i)
        flags += QStringLiteral("🇩🇪");
    // Progress is floored to a whole percent (0.456 gives 45, 0.999 gives 99). NaN, infinity and
    // negative values show 0, while 1e300 is capped at 100. Failure texts longer than 30
    // characters are cut to 30 and get "...". With flags, dropping the last four UTF-16 units
    // keeps 30 flags, so the cut counts perceived characters, not code units.
    const Case cases[] = {
        {JobStatus::processing(0.456), QStringLiteral("Processing (45%)")},
        {JobStatus::processing(0.999), QStringLiteral("Processing (99%)")},
        {JobStatus::processing(1.0), QStringLiteral("Processing (100%)")},
        {JobStatus::processing(std::nan("")), QStringLiteral("Processing (0%)")},
        {JobStatus::processing(std::numeric_limits<double>::infinity()), QStringLiteral("Processing (0%)")},
        {JobStatus::processing(1e300), QStringLiteral("Processing (100%)")},
        {JobStatus::processing(-0.5), QStringLiteral("Processing (0%)")},
        {JobStatus::failed(thirty), QStringLiteral("Failed: ") + thirty},
        {JobStatus::failed(thirty + QLatin1Char('y')), QStringLiteral("Failed: ") + thirty + QStringLiteral("...")},
        {JobStatus::failed(flags), QStringLiteral("Failed: ") + flags.left(flags.size() - 4) + QStringLiteral("...")},
        {JobStatus::queued(), QStringLiteral("Queued")},
        {JobStatus::completed(), QStringLiteral("Completed")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QueueViewModel::statusText(c.status), c.text) << c.status.toString().toStdString();

    // Track index 0 is shown as Track 1.
    const QueuedJob job(JobType::transcription, QStringLiteral("id-1"), 0, QStringLiteral("Interview"));
    EXPECT_EQ(QueueViewModel::jobTitle(job), QStringLiteral("Transcription - Interview (Track 1)"));
}

TEST_F(QueueViewModelTest, CancelReachesTheServiceOnlyForCloudJobs)
{
    auto moments = makeJob(JobType::keyMoments, QStringLiteral("P"), 1);
    queue->addJob(moments);
    engine.cancelCalls.clear();
    refreshes->clear();
    EXPECT_TRUE(viewModel->cancelJob(moments));
    EXPECT_GE(refreshes->count(), 1);

    // Unknown to the queue, but the service still transcribes the track.
    auto cloud = makeJob(JobType::transcription, QStringLiteral("P"), 2);
    // The service keys a track as project id and track index joined by an underscore.
    engine.transcribing.insert(QStringLiteral("P_2"));
    EXPECT_TRUE(viewModel->cancelJob(cloud));
    EXPECT_TRUE(engine.cancelCalls.contains(QStringLiteral("P_2")));

    auto local = makeJob(JobType::localTranscription, QStringLiteral("P"), 3);
    engine.cancelCalls.clear();
    refreshes->clear();
    // A local transcription unknown to the queue is refused. It reaches no engine call and causes
    // no refresh.
    EXPECT_FALSE(viewModel->cancelJob(local));
    EXPECT_TRUE(engine.cancelCalls.isEmpty());
    EXPECT_EQ(refreshes->count(), 0);
}

TEST_F(QueueViewModelTest, ListModelAnnouncesOnlyTheRowThatChanged)
{
    auto a = makeJob(JobType::transcription, QStringLiteral("A"));
    auto b = makeJob(JobType::keyMoments, QStringLiteral("B"));
    auto c = makeJob(JobType::transcription, QStringLiteral("C"));
    for (const auto& job : {a, b, c})
        queue->addJob(job);
    // c ends, so it is listed under the completed header after the 1 s advance.
    queue->updateJobStatus(c->id, JobStatus::completed());
    scheduler.advance(1.0);
    QueueJobListModel* model = viewModel->jobListModel();
    ASSERT_EQ(model->rowCount(), 5); // Active Jobs, a, b, Completed Jobs, c
    EXPECT_EQ(model->data(model->index(0)).toString(), QStringLiteral("Active Jobs"));
    EXPECT_EQ(model->data(model->index(3)).toString(), QStringLiteral("Completed Jobs"));
    EXPECT_EQ(model->jobAt(4), c);

    QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
    QSignalSpy reset(model, &QAbstractItemModel::modelReset);
    // Only b's status changes, and the update shows after the 0.5 s throttle.
    queue->updateJobStatus(b->id, JobStatus::processing(0.25));
    scheduler.advance(0.5);
    EXPECT_EQ(reset.count(), 0);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.first().at(0).toModelIndex().row(), 2);
    EXPECT_EQ(model->data(model->index(2), QueueJobListModel::StatusTextRole).toString(), QStringLiteral("Processing (25%)"));
}

} // namespace
