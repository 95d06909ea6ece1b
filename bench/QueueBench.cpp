// Status updates of a busy queue reaching the user interface: 1,000 jobs, progress reports at
// 10 a second, through the queue, its view model (with its 0.5 s refresh throttle) and the
// panel's row model. Time runs on a fake clock; the figure is the real time each update costs.
//
// Budget: one update, with its share of the refreshes it causes, costs under 1 ms (a tenth of
// the 100 ms between two updates), and the views are refreshed at most twice a second.
#include "platform/Clock.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/SettingsStore.h"
#include "queue/JobScheduler.h"
#include "queue/QueueJobListModel.h"
#include "queue/QueueService.h"
#include "queue/QueueViewModel.h"
#include "queue/TranscriptionEngine.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPointer>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>

using namespace zelvora;

namespace {

constexpr int kJobs = 1000;
// Each timed update advances the fake clock by this much, so 2,000 updates span 200 simulated
// seconds.
constexpr double kUpdateInterval = 0.1; // seconds: 10 updates a second

// An engine with nothing behind it: the benchmarked jobs never reach a processor.
class IdleEngine final : public TranscriptionEngine {
public:
    bool isTranscribing(const QString&, int) override { return false; }
    TranscriptionStatusPublisher transcribeExtractedAudio(const QString&, const QString&, int) override { return {}; }
    TranscriptionStatusPublisher startTranscription(const QString&, const QString&, int) override { return {}; }
    bool cancelTranscription(const QString&, int) override { return false; }
    // A fixed token is handed out; unsubscribing ignores it.
    Token subscribeTerminalStatuses(StatusHandler) override { return 1; }
    void unsubscribeTerminalStatuses(Token) override {}
    QString projectDirectory(const QString&) override { return {}; }
    bool isAudioExtracted(const QString&, int) override { return false; }
    QString extractedAudioURL(const QString&, int) override { return {}; }
    std::optional<QString> findExtractedAudioFile(const QString&, int) override { return std::nullopt; }
    AudioExtractionService::StreamPtr extractAudioIfNeeded(const QString&, const QString&, int) override { return nullptr; }
    // Reports the model unavailable at once, inside the caller's call, so nothing waits on it.
    void verifyModelAvailability(TranscriptionOption, const std::function<void(bool, std::optional<QString>)>& done) override
    {
        done(false, std::nullopt);
    }
    QString modelName(TranscriptionOption) override { return {}; }
    bool isModelDownloaded(const QString&) override { return false; }
    bool initializeWhisper(const QString&) override { return false; }
    WhisperBridgeAdapter::ProgressStreamPtr transcribeLocally(const QString&, const QString&, int) override { return nullptr; }
    std::optional<QString> saveTranscript(const Transcript&) override { return QStringLiteral("not here"); }
};

// Time moves only when sleepFor is called: after three steps of 0.1 s, now() is the start time
// plus 300 ms.
class SteppedClock final : public Clock {
public:
    QDateTime now() const override { return m_start.addMSecs(static_cast<qint64>(m_elapsed * 1000.0)); }
    double monotonicSeconds() const override { return m_elapsed; }
    void sleepFor(double seconds) override { m_elapsed += seconds; }

private:
    QDateTime m_start = QDateTime::currentDateTimeUtc();
    double m_elapsed = 0.0;
};

// Timers on the stepped clock: work falls due as the benchmark moves time on.
class SteppedScheduler final : public JobScheduler {
public:
    explicit SteppedScheduler(SteppedClock& clock)
        : m_clock(clock)
    {
    }
    // The due time is the stepped clock's current time plus the delay; handles count up from 1 and
    // are not reused.
    Handle schedule(double seconds, QObject* context, std::function<void()> work) override
    {
        m_tasks.emplace(m_next, Task{m_clock.monotonicSeconds() + seconds, context, std::move(work)});
        return m_next++;
    }
    // Cancelling a handle that already ran or never existed erases nothing.
    void cancel(Handle handle) override { m_tasks.erase(handle); }
    // Moves the clock first, then runs every task now due in handle order; the 1e-9 slack keeps a
    // task due at a sum of 0.1 steps from being missed by rounding.
    void advance(double seconds)
    {
        m_clock.sleepFor(seconds);
        for (auto it = m_tasks.begin(); it != m_tasks.end();) {
            if (it->second.due <= m_clock.monotonicSeconds() + 1e-9) {
                // The task is taken out of the map before it runs, so its work can schedule new
                // tasks; one scheduled with an already reached due time gets a larger handle and
                // runs later in this same pass.
                Task task = std::move(it->second);
                it = m_tasks.erase(it);
                // A task whose context object has been destroyed is dropped without running.
                if (task.context)
                    task.work();
            } else {
                ++it;
            }
        }
    }

private:
    struct Task {
        double due;
        // Becomes null when the context object is destroyed, which is what advance checks.
        QPointer<QObject> context;
        std::function<void()> work;
    };
    SteppedClock& m_clock;
    std::map<Handle, Task> m_tasks;
    Handle m_next = 1;
};

// Carries the result out of the benchmark function to main; measured stays false if the benchmark
// did not run.
struct Measurement {
    double secondsPerUpdate = 0.0;
    double refreshesPerSecond = 0.0;
    bool measured = false;
};

Measurement& measurement()
{
    static Measurement value;
    return value;
}

void BM_StatusUpdatesThroughViewModel(benchmark::State& state)
{
    setLogSink([](const QString&) {});
    IdleEngine engine;
    SettingsStore settings{QString()};
    NotificationCenter notifications;
    auto clock = std::make_shared<SteppedClock>();
    SteppedScheduler scheduler(*clock);
    QueueService::Dependencies deps;
    deps.engine = &engine;
    deps.settings = &settings;
    deps.notifications = &notifications;
    deps.clock = clock;
    deps.scheduler = &scheduler;
    QueueService queue(deps);
    QueueViewModel viewModel(queue, clock, scheduler);

    QList<QueuedJobPtr> jobs;
    for (int i = 0; i < kJobs; ++i) {
        // Even indices make transcription jobs, odd ones key-moment jobs, and every job is set to
        // processing right after it is added.
        auto job = std::make_shared<QueuedJob>(i % 2 ? JobType::keyMoments : JobType::transcription,
                                               QStringLiteral("Project %1").arg(i), i % 4, QStringLiteral("Project %1").arg(i));
        queue.addJob(job);
        queue.updateJobStatus(job->id, JobStatus::processing(0.0));
        jobs.append(job);
    }
    // Setup events are delivered and a simulated second passes before the refresh counter is
    // connected, so refreshes caused by setup are not counted.
    QCoreApplication::sendPostedEvents();
    scheduler.advance(1.0);

    int refreshes = 0;
    QObject::connect(&viewModel, &QueueViewModel::refreshed, [&refreshes] { ++refreshes; });
    qint64 updates = 0;
    QElapsedTimer timer;
    double busy = 0.0;
    for (auto _ : state) {
        timer.start();
        // Jobs are updated in turn: update 1234 goes to job 234 with progress 0.34.
        const QueuedJobPtr& job = jobs[static_cast<qsizetype>(updates % kJobs)];
        queue.updateJobStatus(job->id, JobStatus::processing(static_cast<double>(updates % 100) / 100.0));
        // Fake time moves 0.1 s per update so throttle timers fall due as in real use; a 0.5 s
        // throttle allows at most one refresh per five updates.
        scheduler.advance(kUpdateInterval);
        // Posted events are delivered inside the timed part, so queued work counts toward the
        // update's cost.
        QCoreApplication::sendPostedEvents();
        busy += static_cast<double>(timer.nsecsElapsed()) / 1e9;
        ++updates;
    }
    // Refreshes per second are taken over simulated time: with 2,000 updates, 200 s.
    const double simulatedSeconds = static_cast<double>(updates) * kUpdateInterval;
    measurement() = {busy / static_cast<double>(updates), refreshes / simulatedSeconds, true};
    state.counters["refreshes/s"] = measurement().refreshesPerSecond;
    state.counters["rows"] = viewModel.jobListModel()->rowCount();
    setLogSink({});
}

} // namespace

// The fixed iteration count keeps the simulated span the same on every run.
BENCHMARK(BM_StatusUpdatesThroughViewModel)->Iterations(2000)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    // The application object exists before any benchmark runs, since the queue and view model
    // deliver work through its event queue.
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    const Measurement& m = measurement();
    if (!m.measured) {
        std::printf("status update with %d jobs: not measured\n", kJobs);
        return 0;
    }
    const bool fast = m.secondsPerUpdate < 1e-3;
    // The small slack accepts exactly 2 refreshes per second despite rounding.
    const bool throttled = m.refreshesPerSecond <= 2.0 + 1e-9;
    std::printf("status update with %d jobs at 10/s: %.1f us per update, %.2f refreshes per second %s\n", kJobs,
                m.secondsPerUpdate * 1e6, m.refreshesPerSecond, fast && throttled ? "within budget" : "OVER BUDGET");
    return fast && throttled ? 0 : 2;
}
