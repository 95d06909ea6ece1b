/*
 * A Google Test fixture that builds TranscriptionViewModel instances whose hooks all point back
 * into the fixture. SetUp builds a real QueueService on the fake engine, settings, notifications,
 * clock and manual scheduler, and marks a fixed set of project_track keys as already extracted.
 * dependencies() gives each view model hook a lambda that either returns an answer the test set in
 * a public field beforehand, or bumps a counter or appends to a list the test checks afterward.
 * make() builds a model, delivers posted GUI work, and keeps the model in `models`; advance() runs
 * timers on the scheduler. TearDown destroys the models, then joins the queue's workers, then
 * delivers what they posted.
 */
#pragma once

#include "app/AlertPresenter.h"
#include "platform/NotificationCenter.h"
#include "platform/SettingsStore.h"
#include "queue/FakeTranscriptionEngine.h"
#include "queue/ManualJobScheduler.h"
#include "queue/QueueService.h"
#include "support/FakeClock.h"
#include "support/LogCapture.h"
#include "workflow/TranscriptionViewModel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <map>
#include <memory>

namespace zelvora::testing {

// Answers alerts from a script (button index; -1 when the script is empty) and records them.
class RecordingAlerts final : public AlertPresenter {
public:
    int runModal(const AlertSpec& alert) override
    {
        // Every alert is recorded before it is answered, so `shown` also holds alerts that were
        // answered with -1.
        shown.push_back(alert);
        if (answers.empty())
            return -1;
        // Answers are used first in, first out, one per alert: answers {1, 0} give 1 to the first
        // alert, 0 to the second and -1 to any later one.
        const int answer = answers.front();
        answers.pop_front();
        return answer;
    }
    // Progress alerts are not recorded, and the closer this returns does nothing.
    std::function<void()> showProgress(const AlertSpec&) override { return [] {}; }
    bool openUrl(const QUrl&) override { return true; }

    std::vector<AlertSpec> shown;
    std::deque<int> answers;
};

// A transcription view model on fakes: the engine's status streams, the existence answer and
// display lines are the test's; the job queue is a real one on a fake engine; timers run on a
// fake clock; background work runs at once (its results still come back on a later GUI turn).
class ViewModelFixture : public ::testing::Test {
protected:
    using Status = TranscriptionViewModel::Status;

    void SetUp() override
    {
        QueueService::Dependencies queueDeps;
        queueDeps.engine = &engine;
        queueDeps.settings = &settings;
        queueDeps.notifications = &notifications;
        queueDeps.clock = clock;
        queueDeps.scheduler = &scheduler;
        // Each project id maps to a path under /videos/ ("P" gives "/videos/P"); the lambda never
        // returns nullopt.
        queueDeps.projectVideoPath = [](const QString& id) -> std::optional<QString> { return QStringLiteral("/videos/") + id; };
        queue = std::make_unique<QueueService>(queueDeps);
        // The tracks' audio is extracted, so a cloud job goes straight to the (fake) engine.
        for (const char* key : {"P_0", "P_1", "Left_0", "Other_0", "A_0", "B_0", "C_0"})
            engine.extracted.insert(QString::fromLatin1(key));
    }

    void TearDown() override
    {
        // The models are released before the workers are joined, and settle() comes last so that
        // GUI work posted by the final jobs is delivered before the fixture's members are
        // destroyed.
        models.clear();
        queue->waitForWorkers();
        settle();
    }

    std::shared_ptr<CurrentValueSubject<Status>> stream(const QString& projectID, int track)
    {
        // Keys have the form "<projectID>_<track>", the same form as the extracted keys in SetUp.
        // operator[] inserts a null pointer on first use and the check below replaces it with an
        // idle subject, so every later call for that track gets the same subject.
        auto& subject = streams[projectID + QLatin1Char('_') + QString::number(track)];
        if (!subject)
            subject = std::make_shared<CurrentValueSubject<Status>>(Status::idle());
        return subject;
    }

    TranscriptionViewModel::Dependencies dependencies()
    {
        TranscriptionViewModel::Dependencies deps;
        // Because the subject is shared, a Status the test pushes into stream(p, t) reaches every
        // model built for that track.
        deps.statusPublisher = [this](const QString& p, int t) { return TranscriptionStatusPublisher(stream(p, t)); };
        deps.transcriptExists = [this](const QString&, int) {
            ++existenceChecks;
            return exists;
        };
        deps.getFormattedTranscript = [this](const QString&, int) {
            ++lineLoads;
            // With emptyLineAnswers = 2, the first two loads return nullopt and the third returns
            // `lines`; lineLoads counts all three.
            if (emptyLineAnswers > 0) {
                --emptyLineAnswers;
                return std::optional<DisplayLines>();
            }
            return lines;
        };
        deps.invalidateExistenceCache = [this](const QString&, int) { ++existenceInvalidations; };
        deps.processCompletedTranscription = [this](const QString& id, const QString&, int) { processed << id; };
        deps.resumePolling = [this](const QString& id, const QString&, int) { resumed << id; };
        deps.cleanUpStuckJobs = [this] { ++stuckJobCleanups; };
        deps.stuckJobCleanupStarted = stuckJobCleanupStarted;
        // The completion runs synchronously with statusAnswer, before checkTranscriptStatus
        // returns.
        deps.checkTranscriptStatus = [this](const QString& id, TranscriptionViewModel::StatusCheckCompletion completion) {
            statusChecks << id;
            completion(statusAnswer);
        };
        deps.resetTranscriptCache = [](const QString&, std::optional<int>) {};
        deps.closeAllConnections = [] {};
        deps.invalidateFormattingCache = [](const QString&, int) {};
        deps.forgetTranscriptAnswer = [this](const QString&, int) { ++forgottenAnswers; };
        deps.formattedTranscriptContent = [this](const QString&, int) { return exportContent; };
        deps.isAudioExtracted = [](const QString&, int) { return false; };
        deps.queue = queue.get();
        deps.hasCloudKey = [this] { return cloudKey; };
        deps.storeCloudKey = [this](const QString& key) {
            // When keyringTakesKeys is false the key is not recorded and the store reports
            // failure.
            if (!keyringTakesKeys)
                return false;
            storedKeys << key;
            return true;
        };
        deps.isModelDownloaded = [this](const QString& name) { return downloadedModels.contains(name); };
        deps.testInitialization = [this](const QString& name) {
            testStarts << name;
            return modelStarts;
        };
        deps.hasSpeechEngine = [this] { return speechEngineFound.load(); };
        deps.performanceTier = [] { return DeviceCapabilityDetector::PerformanceTier::low; };
        deps.alerts = &alerts;
        deps.askForCloudKey = [this] { return typedKey; };
        deps.settings = &settings;
        deps.notifications = &notifications;
        deps.clock = clock;
        // Scheduled work runs only when a test calls advance() far enough on the manual scheduler.
        deps.schedule = [this](double seconds, QObject* context, std::function<void()> work) {
            scheduler.schedule(seconds, context, std::move(work));
        };
        // The work runs inline on the calling thread.
        deps.runInBackground = [](std::function<void()> work) { work(); };
        return deps;
    }

    TranscriptionViewModel& make(const QString& projectID = QStringLiteral("P"), int track = 0)
    {
        // Every model gets the same video path, whatever its projectID; settle() delivers the work
        // posted during construction before the test sees the model.
        models.push_back(std::make_unique<TranscriptionViewModel>(dependencies(), QStringLiteral("/videos/P.mp4"), projectID, track));
        settle();
        // The reference stays valid when more models are made, because the vector moves only the
        // unique_ptrs and not the view models.
        return *models.back();
    }

    // deliverPosted is static, so it drains posted work for ManualJobScheduler as a whole, not
    // only for this fixture's instance.
    static void settle() { ManualJobScheduler::deliverPosted(); }
    void advance(double seconds) { scheduler.advance(seconds); }

    static DisplayLines someLines(int count)
    {
        DisplayLines result;
        for (int i = 0; i < count; ++i)
            result.append({QStringLiteral("line %1").arg(i), i * 2.0});
        return result;
    }

    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    // This member dereferences clock, so it must stay declared after clock.
    ManualJobScheduler scheduler{*clock};
    FakeTranscriptionEngine engine;
    SettingsStore settings;
    NotificationCenter notifications;
    // Created in SetUp rather than here, because its dependencies point at the members above.
    std::unique_ptr<QueueService> queue;
    RecordingAlerts alerts;
    LogCapture log;

    std::map<QString, std::shared_ptr<CurrentValueSubject<Status>>> streams;
    bool exists = false;
    std::optional<DisplayLines> lines;
    int emptyLineAnswers = 0; // loads that find nothing before `lines` answer
    std::optional<QString> exportContent;
    int existenceChecks = 0;
    int existenceInvalidations = 0;
    int forgottenAnswers = 0;
    int lineLoads = 0;
    int stuckJobCleanups = 0;
    // This test's "process": the clean-up runs for its first view model only.
    std::shared_ptr<std::atomic<bool>> stuckJobCleanupStarted = std::make_shared<std::atomic<bool>>(false);
    QStringList processed;
    QStringList resumed;
    QStringList statusChecks;
    TranscriptionViewModel::StatusCheckResult statusAnswer;
    bool cloudKey = true;
    QStringList storedKeys;
    bool keyringTakesKeys = true;
    std::optional<QString> typedKey;
    QStringList downloadedModels;
    QStringList testStarts;
    bool modelStarts = true;
    std::atomic<bool> speechEngineFound = true;

    std::vector<std::unique_ptr<TranscriptionViewModel>> models;
};

} // namespace zelvora::testing
