/*
 * Tests how the project manager and the job queue work together when a project is deleted or
 * renamed while one of its jobs runs. The fixture puts a real ProjectManager, ProjectService and
 * ProjectDirectoryManager over a temporary folder on top of QueueFixture's fake queue. It hands
 * the manager the queue's project jobs so the manager can find and cancel that project's work.
 * Each test loops over three kinds of running job, rebuilding the queue, the manager and the
 * project folders for every kind. startJob brings a job to its running state. finishLate then
 * delivers the outcome its engine would have produced, after the project action, to check what the
 * late result may still change.
 */
#include "QueueFixture.h"

#include "projects/ProjectDirectoryManager.h"
#include "projects/ProjectManager.h"
#include "projects/ProjectService.h"
#include "projects/ProjectsTestSupport.h"
#include "support/WaitUntil.h"

#include <QDir>
#include <QTemporaryDir>

using namespace zelvora;
using namespace zelvora::testing;

namespace {

// The failure text a user cancel gives a job; the tests compare whole statuses against failed with
// exactly this text.
const QString kCanceled = QStringLiteral("Canceled by user");

// The three running states each test repeats; startJob and finishLate each switch on it to start
// and later end the matching job.
enum class Kind { onDevice, cloudPolling, keyMoments };

// Labels each loop pass through SCOPED_TRACE, so a failed expectation names the kind that broke
// it.
const char* kindName(Kind kind)
{
    switch (kind) {
    case Kind::onDevice:
        return "on-device transcription running";
    case Kind::cloudPolling:
        return "cloud transcription polled at the service";
    case Kind::keyMoments:
        return "key moments being extracted";
    }
    return "";
}

// The queue on fakes with the real project manager on a temporary projects folder, joined as the
// application joins them: the project manager reaches the project's jobs through the queue.
class ProjectJobsTest : public QueueFixture {
protected:
    void SetUp() override
    {
        QueueFixture::SetUp();
        // Both tests use the projects "Talk" and "Other". knownProjects lets the queue's
        // projectVideoPath answer for them, and the fake engine's extracted list gets track 0 of
        // each in project_track form.
        knownProjects << QStringLiteral("Talk") << QStringLiteral("Other");
        engine.extracted = {QStringLiteral("Talk_0"), QStringLiteral("Other_0")};
    }
    void TearDown() override
    {
        // Waits for the manager's background work and destroys the manager first, because the
        // manager holds the queue's project jobs and QueueFixture::TearDown resets that queue.
        if (m_manager)
            m_manager->waitForBackgroundWork();
        m_manager.reset();
        QueueFixture::TearDown();
    }

    // Lies under the same temporary home/Documents path that m_directories is built with, so the
    // manager loads the folders made here.
    QString root() const { return m_temp.filePath(QStringLiteral("home/Documents/Zelvora_Projects")); }
    QString folder(const QString& name) const { return QDir(root()).filePath(name); }

    // Built lazily. A loop pass that resets m_manager and removes root() gets fresh Talk and Other
    // folders on its first call.
    ProjectManager& manager()
    {
        if (!m_manager) {
            makeProjectFolder(root(), QStringLiteral("Talk"), metadataFor(QStringLiteral("/videos/Talk.mp4"), 2));
            makeProjectFolder(root(), QStringLiteral("Other"), metadataFor(QStringLiteral("/videos/Other.mp4"), 1));
            ProjectManager::Options options;
            options.transcriptStore = &m_store;
            options.clock = clock;
            options.startUp = false;
            m_manager = std::make_unique<ProjectManager>(m_directories, m_service, std::move(options));
            // Set before loadProjects, so the loaded manager can already reach each project's jobs
            // through the queue.
            m_manager->setProjectJobs(queue->projectJobs());
            bool loaded = false;
            // Loading ends asynchronously. projectsChanged marks it, and waitUntil pumps
            // background work until the signal arrives. The connection is dropped afterwards so
            // later signals never write to the local flag once it is out of scope.
            const QMetaObject::Connection connection =
                QObject::connect(m_manager.get(), &ProjectManager::projectsChanged, [&loaded] { loaded = true; });
            m_manager->loadProjects();
            EXPECT_TRUE(waitUntil([&] { return loaded; }, [&] { m_manager->waitForBackgroundWork(); }));
            QObject::disconnect(connection);
        }
        return *m_manager;
    }
    // Linear search by name over the loaded projects; returns nullopt when none matches. The first
    // call builds the manager.
    std::optional<ProjectManager::Project> project(const QString& name)
    {
        for (const ProjectManager::Project& p : manager().projects()) {
            if (p.name == name)
                return p;
        }
        return std::nullopt;
    }

    QueuedJobPtr startJob(Kind kind, const QString& projectName)
    {
        QueuedJobPtr job;
        switch (kind) {
        case Kind::onDevice:
            job = queue->addTranscriptionJob(projectName, 0, projectName, TranscriptionOption::fastLocal);
            break;
        case Kind::cloudPolling:
            job = queue->addTranscriptionJob(projectName, 0, projectName, TranscriptionOption::cloud);
            break;
        case Kind::keyMoments:
            // Set before the job is added, so the extractor records its call and then blocks,
            // which keeps the job processing.
            keyMoments.holdUntilReleased = true;
            job = queue->addKeyMomentsJob(projectName, 0, projectName, std::nullopt);
            break;
        }
        // Delivers the queue's posted start step, so the job is running when this returns.
        settle();
        if (kind == Kind::cloudPolling) {
            // Handed to the service: its transcript id is stored and its status is polled.
            settings.setValue(QStringLiteral("active_transcription_") + projectName + QStringLiteral("_0"), QStringLiteral("5551234-abcd"));
            // A stored transcript id together with processing at 0.7 is the same pairing the quit
            // test calls "cloud polling".
            queue->updateJobStatus(job->id, JobStatus::processing(0.7));
        }
        if (kind == Kind::keyMoments) {
            // Blocks until the extractor thread has entered, so the caller acts on a job that is
            // really inside its work.
            EXPECT_TRUE(keyMoments.waitStarted());
        }
        return job;
    }

    // The job's work ends after all, as its engine would have ended it: a transcript, a completed
    // status, an extraction that stores.
    void finishLate(Kind kind, const QString& projectName)
    {
        switch (kind) {
        case Kind::onDevice:
            // Every still-open local stream of the project gets a completed update with a final
            // transcript and is then finished. Streams already finished are skipped.
            for (FakeTranscriptionEngine::LocalStart& start : engine.localStarts) {
                if (start.projectID != projectName || start.stream->isFinished())
                    continue;
                TranscriptionProgressUpdate done;
                done.progress = 100;
                done.stage = QStringLiteral("Completed");
                done.isComplete = true;
                done.finalTranscript = TranscriptionTypes::Transcript{QStringLiteral("hello"), {}, projectName, 0};
                start.stream->send(done);
                start.stream->finish();
            }
            break;
        case Kind::cloudPolling:
            // Publishes a completed terminal status for track 0, as the service would at the end
            // of polling.
            engine.publishTerminal(projectName, 0, TranscriptionTypes::TranscriptionStatus::completed(projectName, 0));
            break;
        case Kind::keyMoments:
            // Clearing the hold and releasing once lets the blocked extractor go on. It stores
            // only if its cancelled flag is still unset.
            keyMoments.holdUntilReleased = false;
            keyMoments.release();
            break;
        }
        // Delivers the posted outcome, waits for worker threads, then delivers what they posted.
        finishWork();
    }

    QTemporaryDir m_temp;
    SettingsStore m_defaults;
    NotificationCenter m_center;
    ProjectDirectoryManager m_directories{m_temp.filePath(QStringLiteral("home/Documents")), m_temp.filePath(QStringLiteral("home")),
                                          m_defaults, m_center, clock};
    RecordingTranscriptStore m_store;
    ProjectService m_service{m_directories, &m_store, clock};
    std::unique_ptr<ProjectManager> m_manager;
};

// Deleting a project while one of its jobs runs cancels the job before the folder goes: the job
// ends as cancelled, its late outcome stores nothing and makes no folder, and the other
// project's job runs on.
TEST_F(ProjectJobsTest, DeletingAProjectCancelsItsJobsBeforeItsFolderGoes)
{
    for (Kind kind : {Kind::onDevice, Kind::cloudPolling, Kind::keyMoments}) {
        SCOPED_TRACE(kindName(kind));
        // A fresh queue for each kind, so jobs and engine records of the previous pass do not
        // count.
        makeQueue();
        engine.transcribing.clear(); // the cloud jobs of the row before
        // Dropping the manager and the projects folder makes the next manager() call recreate both
        // projects from scratch.
        m_manager.reset();
        QDir(root()).removeRecursively();
        ASSERT_TRUE(project(QStringLiteral("Talk")));
        const QueuedJobPtr job = startJob(kind, QStringLiteral("Talk"));
        ASSERT_TRUE(job->status().isActive());
        // A job of another project; it must stay active through the delete.
        const QueuedJobPtr other = queue->addTranscriptionJob(QStringLiteral("Other"), 0, QStringLiteral("Other"), TranscriptionOption::cloud);
        settle();
        ASSERT_TRUE(other->status().isActive());
        bool folderThereAtTheEnd = false;
        // Notes whether Talk's folder still exists at the moment the job reaches a terminal
        // status. The job is the connection's context object, so the raw pointer stays valid for
        // as long as the lambda can run.
        QObject::connect(job.get(), &QueuedJob::statusChanged, job.get(), [&, ended = job.get()] {
            if (ended->status().isTerminal())
                folderThereAtTheEnd = QFileInfo::exists(folder(QStringLiteral("Talk")));
        });

        bool deleted = false;
        // deleteFinished reports whether the delete succeeded; only a true result counts.
        QObject::connect(&manager(), &ProjectManager::deleteFinished, job.get(), [&](const QString&, bool ok) { deleted = ok; });
        manager().deleteProject(*project(QStringLiteral("Talk")));
        // Checked right after deleteProject returns, so the cancel happens within the call, while
        // the folder removal is awaited below.
        EXPECT_EQ(job->status(), JobStatus::failed(kCanceled));
        EXPECT_TRUE(folderThereAtTheEnd) << "the job must end before its folder goes";
        ASSERT_TRUE(waitUntil([&] { return deleted; }, [&] { manager().waitForBackgroundWork(); }));
        EXPECT_FALSE(QFileInfo::exists(folder(QStringLiteral("Talk"))));
        EXPECT_TRUE(other->status().isActive()) << other->status().toString().toStdString();
        // A key-moments job has no engine cancel call; its extractor reads the cancelled flag
        // instead.
        if (kind != Kind::keyMoments) {
            EXPECT_TRUE(engine.cancelCalls.contains(QStringLiteral("Talk_0")));
        }

        // The job's work finishes only now, after the project is gone; its status and the
        // filesystem must not change.
        finishLate(kind, QStringLiteral("Talk"));
        EXPECT_EQ(job->status(), JobStatus::failed(kCanceled));
        EXPECT_TRUE(engine.savedTranscripts.empty()) << "a cancelled transcription saves nothing";
        EXPECT_FALSE(keyMoments.stored().contains(QStringLiteral("Talk_0"))) << "a cancelled extraction stores nothing";
        EXPECT_FALSE(QFileInfo::exists(folder(QStringLiteral("Talk")))) << "the deleted folder came back";
    }
}

// Renaming a project while one of its jobs runs is refused with the reason (the job writes under
// the project's name); nothing moves and the job runs on. Once the job has ended, the rename goes.
TEST_F(ProjectJobsTest, RenamingAProjectWhileItsJobRunsIsRefusedWithTheReason)
{
    for (Kind kind : {Kind::onDevice, Kind::cloudPolling, Kind::keyMoments}) {
        SCOPED_TRACE(kindName(kind));
        makeQueue();
        engine.transcribing.clear(); // the cloud jobs of the row before
        m_manager.reset();
        QDir(root()).removeRecursively();
        ASSERT_TRUE(project(QStringLiteral("Talk")));
        const QueuedJobPtr job = startJob(kind, QStringLiteral("Talk"));
        ASSERT_TRUE(job->status().isActive());

        // While a job of the project runs, renameProject returns this message. An accepted rename
        // returns an empty QString, as the later calls check.
        EXPECT_EQ(manager().renameProject(*project(QStringLiteral("Talk")), QStringLiteral("Renamed")),
                  ProjectManager::renameWhileJobsRunMessage(QStringLiteral("Talk")));
        // Lets any background and posted work finish, so a rename that had started anyway would
        // show on disk below.
        manager().waitForBackgroundWork();
        settle();
        EXPECT_TRUE(job->status().isActive());
        EXPECT_TRUE(QFileInfo::exists(ProjectMetadata::pathInFolder(folder(QStringLiteral("Talk")))));
        EXPECT_FALSE(QFileInfo::exists(folder(QStringLiteral("Renamed"))));
        EXPECT_TRUE(project(QStringLiteral("Talk")));

        // Another project's job does not hold this one.
        EXPECT_EQ(manager().renameProject(*project(QStringLiteral("Other")), QStringLiteral("Other renamed")), QString());
        manager().waitForBackgroundWork();

        // Ends the job normally; it is not cancelled, so this time a key-moments extraction does
        // store.
        finishLate(kind, QStringLiteral("Talk"));
        ASSERT_TRUE(job->status().isTerminal()) << job->status().toString().toStdString();
        EXPECT_EQ(manager().renameProject(*project(QStringLiteral("Talk")), QStringLiteral("Renamed")), QString());
        manager().waitForBackgroundWork();
        // The accepted rename moves the folder in the background; waitUntil pumps that work until
        // the metadata appears under the new name.
        EXPECT_TRUE(waitUntil([&] { return QFileInfo::exists(ProjectMetadata::pathInFolder(folder(QStringLiteral("Renamed")))); },
                              [&] { manager().waitForBackgroundWork(); }));
        EXPECT_FALSE(QFileInfo::exists(folder(QStringLiteral("Talk"))));
    }
}

} // namespace
