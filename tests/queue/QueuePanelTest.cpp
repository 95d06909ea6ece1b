/*
 * Widget tests for the queue's toolbar panel. A QueueViewModel over the fixture's queue feeds a
 * ToolbarQueuePanelView, and AnsweringAlertPresenter stands in for modal alerts. Tests put jobs
 * into the queue directly, then call refresh so the view model's throttled rows reach the list
 * model. Context menus are read and triggered by their actions' object names. The tests cover the
 * empty state, section headers and per-status menus, cancel confirmation, error details with
 * retry, and the resync of lists when the panel appears.
 */
#include "QueueFixture.h"

#include "app/AlertPresenter.h"
#include "queue/QueueJobDelegate.h"
#include "queue/QueueJobListModel.h"
#include "queue/QueueViewModel.h"
#include "queue/ToolbarQueuePanelView.h"

#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

using namespace zelvora;
using namespace zelvora::testing;

namespace {

// Answers every alert with the next prepared button index and keeps what it was shown.
class AnsweringAlertPresenter final : public AlertPresenter {
public:
    // Answers are used front first; once they run out, every alert gets -1.
    int runModal(const AlertSpec& alert) override
    {
        shown.push_back(alert);
        if (answers.empty())
            return -1;
        const int answer = answers.front();
        answers.erase(answers.begin());
        return answer;
    }
    // The returned dismiss function does nothing.
    std::function<void()> showProgress(const AlertSpec&) override
    {
        return [] {};
    }
    bool openUrl(const QUrl&) override { return false; }

    std::vector<AlertSpec> shown;
    std::vector<int> answers;
};

class QueuePanelTest : public QueueFixture {
protected:
    void SetUp() override
    {
        QueueFixture::SetUp();
        viewModel = std::make_unique<QueueViewModel>(*queue, clock, scheduler);
        // The callback records each show or hide request the panel makes, in order.
        panel = std::make_unique<ToolbarQueuePanelView>(*viewModel, alerts, [this](bool showing) { showingFlags.push_back(showing); }, 0.0);
        panel->show();
        // Delivers work the construction posted, so each test starts from a settled panel.
        settle();
    }
    void TearDown() override
    {
        // The panel goes before the view model it was built on.
        panel.reset();
        viewModel.reset();
        QueueFixture::TearDown();
    }
    // Refreshes the rows (the throttle's delay) and the event loop.
    void refresh()
    {
        scheduler.advance(1.0);
        QApplication::processEvents();
    }
    QueueJobListModel& model() { return *viewModel->jobListModel(); }
    // The caller owns the returned menu. A row with no menu gives an empty list.
    QStringList menuItems(const QueuedJobPtr& job)
    {
        std::unique_ptr<QMenu> menu(panel->contextMenuForRow(model().rowOf(job->id)));
        QStringList names;
        if (menu) {
            for (QAction* action : menu->actions())
                names << action->objectName();
        }
        return names;
    }
    void trigger(const QueuedJobPtr& job, const QString& item)
    {
        std::unique_ptr<QMenu> menu(panel->contextMenuForRow(model().rowOf(job->id)));
        ASSERT_TRUE(menu);
        // Triggers every action with that object name.
        for (QAction* action : menu->actions()) {
            if (action->objectName() == item)
                action->trigger();
        }
        QApplication::processEvents(); // the alert comes one turn later
        settle();
    }

    AnsweringAlertPresenter alerts;
    std::vector<bool> showingFlags;
    std::unique_ptr<QueueViewModel> viewModel;
    std::unique_ptr<ToolbarQueuePanelView> panel;
};

TEST_F(QueuePanelTest, EmptyQueueShowsOnlyTheHeaderAndTheEmptyState)
{
    EXPECT_TRUE(panel->emptyState()->isVisible());
    EXPECT_FALSE(panel->jobList()->isVisible());
    EXPECT_FALSE(panel->clearButton()->isVisible());
    // The header title is set as plain text.
    EXPECT_EQ(panel->titleLabel()->textFormat(), Qt::PlainText);
    // A click on close reports a single hide request.
    QTest::mouseClick(panel->closeButton(), Qt::LeftButton);
    EXPECT_EQ(showingFlags, std::vector<bool>{false});
}

TEST_F(QueuePanelTest, SectionsAndMenusFollowEachJobsStatus)
{
    // The markup in the project name lets the row title check that it stays literal text.
    auto queued = makeJob(JobType::transcription, QStringLiteral("<b>Q</b>"));
    auto running = makeJob(JobType::keyMoments, QStringLiteral("R"));
    auto done = makeJob(JobType::transcription, QStringLiteral("D"));
    auto failed = makeJob(JobType::transcription, QStringLiteral("F"));
    for (const auto& job : {queued, running, done, failed})
        queue->addJob(job);
    queue->updateJobStatus(running->id, JobStatus::processing(0.25));
    queue->updateJobStatus(done->id, JobStatus::completed());
    queue->cancelJob(failed->id);
    // Existing comment; the new addition makes the queue publish a fresh list.
    queue->addJob(makeJob(JobType::keyMoments, QStringLiteral("Z"))); // a new list: the flags are read again
    refresh();

    QStringList titles;
    for (int row = 0; row < model().rowCount(); ++row)
        titles << model().data(model().index(row)).toString();
    // Headers sit between the rows. Active holds queued and processing jobs in the order added, so
    // Z follows R; ended jobs fall under Completed or Failed.
    EXPECT_EQ(titles, (QStringList{QStringLiteral("Active Jobs"), QStringLiteral("Transcription - Project <b>Q</b> (Track 1)"),
                                   QStringLiteral("Key Moments - Project R (Track 1)"), QStringLiteral("Key Moments - Project Z (Track 1)"),
                                   QStringLiteral("Completed Jobs"), QStringLiteral("Transcription - Project D (Track 1)"),
                                   QStringLiteral("Failed Jobs"), QStringLiteral("Transcription - Project F (Track 1)")}));
    EXPECT_TRUE(panel->clearButton()->isVisible());
    EXPECT_FALSE(panel->emptyState()->isVisible());
    // The status text is "Failed: " followed by the job's error.
    EXPECT_EQ(model().data(model().index(model().rowOf(failed->id)), QueueJobListModel::StatusTextRole).toString(),
              QStringLiteral("Failed: Canceled by user"));

    // Only processing and failed jobs offer actions: processing offers a cancel, failed offers
    // details and a retry.
    EXPECT_TRUE(menuItems(queued).isEmpty());
    EXPECT_EQ(menuItems(running), QStringList{QStringLiteral("Cancel Job")});
    EXPECT_TRUE(menuItems(done).isEmpty());
    EXPECT_EQ(menuItems(failed), (QStringList{QStringLiteral("Show Error Details"), QStringLiteral("Retry Job")}));

    // Clearing removes completed and failed rows alike; with nothing ended left, the clear button
    // hides.
    QTest::mouseClick(panel->clearButton(), Qt::LeftButton);
    refresh();
    EXPECT_EQ(model().rowOf(done->id), -1);
    EXPECT_EQ(model().rowOf(failed->id), -1);
    EXPECT_FALSE(panel->clearButton()->isVisible());
}

TEST_F(QueuePanelTest, CancelAsksFirstAndOnlyAConfirmedCancelStopsTheJob)
{
    auto running = makeJob(JobType::keyMoments, QStringLiteral("R"));
    queue->addJob(running);
    queue->updateJobStatus(running->id, JobStatus::processing(0.5));
    refresh();

    alerts.answers = {1}; // Keep Running
    trigger(running, QStringLiteral("Cancel Job"));
    ASSERT_EQ(alerts.shown.size(), 1u);
    EXPECT_EQ(alerts.shown[0].messageText, QStringLiteral("Cancel Job?"));
    EXPECT_EQ(alerts.shown[0].informativeText,
              QStringLiteral("Are you sure you want to cancel this Key Moments job for Project R? If the job is stuck, "
                             "this will allow you to restart it."));
    EXPECT_EQ(alerts.shown[0].buttons, (QStringList{QStringLiteral("Cancel Job"), QStringLiteral("Keep Running")}));
    // A declined confirmation leaves the job exactly as it was.
    EXPECT_EQ(running->status(), JobStatus::processing(0.5));

    // The row's own cancel button asks the same question.
    alerts.answers = {0};
    const QRect rowRect = panel->jobList()->visualRect(model().index(model().rowOf(running->id)));
    // Clicks the centre of the delegate's cancel button inside the row's visual rect.
    QTest::mouseClick(panel->jobList()->viewport(), Qt::LeftButton, {}, QueueJobDelegate::cancelButtonRect(rowRect).center());
    QApplication::processEvents();
    settle();
    ASSERT_EQ(alerts.shown.size(), 2u);
    // Answer 0 is the "Cancel Job" button.
    EXPECT_EQ(running->status(), JobStatus::failed(QueueService::canceledByUserText()));
}

TEST_F(QueuePanelTest, ErrorDetailsShowTheWholeTextAndOfferARetry)
{
    const QString longError = QStringLiteral("<b>Upload refused</b> by the service after three attempts at 10:42");
    auto job = makeJob(JobType::keyMoments, QStringLiteral("E"));
    queue->addJob(job);
    queue->updateJobStatus(job->id, JobStatus::failed(longError));
    refresh();
    // The error is cut to its first 30 characters plus "...", markup included: "<b>Upload
    // refused</b> by the s" is 30 characters.
    EXPECT_EQ(model().data(model().index(model().rowOf(job->id)), QueueJobListModel::StatusTextRole).toString(),
              QStringLiteral("Failed: <b>Upload refused</b> by the s..."));

    // Held so the retried job is still active when it is checked.
    keyMoments.holdUntilReleased = true;
    alerts.answers = {1}; // Retry
    trigger(job, QStringLiteral("Show Error Details"));
    ASSERT_EQ(alerts.shown.size(), 1u);
    EXPECT_EQ(alerts.shown[0].messageText, QStringLiteral("Job Failed: Key Moments - Project E"));
    // The alert shows the whole error, not the truncated row text.
    EXPECT_EQ(alerts.shown[0].informativeText, longError);
    EXPECT_EQ(alerts.shown[0].buttons, (QStringList{QStringLiteral("OK"), QStringLiteral("Retry")}));
    EXPECT_TRUE(job->status().isActive()) << "the retry started the job again";
}

TEST_F(QueuePanelTest, AppearingCopiesTheQueuesListsWhenTheCountsDiffer)
{
    auto job = makeJob(JobType::transcription);
    queue->addJob(job);
    // Emptying the view model's lists makes them differ from the queue's one job, so appearing
    // again must copy the lists and the active flag.
    viewModel->setActiveJobs({});
    viewModel->setAllJobs({});
    viewModel->setHasActiveJobs(false);
    panel->hide();
    panel->show();
    EXPECT_EQ(viewModel->activeJobs(), QList<QueuedJobPtr>{job});
    EXPECT_EQ(viewModel->allJobs(), QList<QueuedJobPtr>{job});
    EXPECT_TRUE(viewModel->hasActiveJobs());
}

} // namespace
