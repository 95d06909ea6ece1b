// The player's time feed: the report that runs ten times a second during playback.
//
// Budget: one report (published time and progress, the transcript view model's time) costs under
// 5 microseconds, a negligible share of its 100 ms period even with a view bound to it.

#include "playback/VideoPlayerViewModel.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMap>
#include <QTemporaryDir>

#include <cstdio>

using namespace zelvora;

namespace {

// A player that only keeps its periodic observers, so the bench can call them directly.
class TickingBackend final : public MediaBackend {
public:
    // The other operations are no-ops or fixed values, such as a duration of 3600.
    // `addPeriodicTimeObserver` keeps one callback, and a later call replaces it. `tick` calls the
    // stored callback directly, so it needs an observer to have been added. Calling an empty
    // `std::function` throws `std::bad_function_call`.
    void setCallbacks(Callbacks) override {}
    void setSource(const QString&) override { m_hasItem = true; }
    void clearSource() override { m_hasItem = false; }
    bool hasItem() const override { return m_hasItem; }
    void play() override {}
    void pause() override {}
    void setVolume(double) override {}
    double currentTime() const override { return 0; }
    double duration() const override { return 3600; }
    void seek(double) override {}
    QList<AudioOption> audioOptions() const override { return {}; }
    void selectAudioOption(int) override {}
    std::optional<int> selectedAudioOption() const override { return std::nullopt; }
    ObserverToken addPeriodicTimeObserver(double, std::function<void(double)> report) override
    {
        m_report = std::move(report);
        return 1;
    }
    void removeTimeObserver(ObserverToken) override { m_report = {}; }
    void tick(double seconds) { m_report(seconds); }

private:
    bool m_hasItem = false;
    std::function<void(double)> m_report;
};

// Records only the last time it was given. The other overrides return fixed values or do nothing.
class CountingTarget final : public TranscriptionTarget {
public:
    int audioTrack() const override { return 0; }
    void updateTrack(int) override {}
    void setCurrentTime(double seconds) override { last = seconds; }
    double last = 0;
};

// Members are destroyed in reverse order, so `model` goes before the `notifications` and `root` it
// refers to. `root` comes first, so it exists before any dependency lambda uses it.
struct Setup {
    QTemporaryDir root;
    NotificationCenter notifications;
    TickingBackend* backend = nullptr;
    std::unique_ptr<VideoPlayerViewModel> model;
    double sink = 0;

    Setup()
    {
        VideoPlayerViewModel::Dependencies deps;
        deps.notifications = &notifications;
        // Ownership of the backend passes to the model. `backend` keeps a raw pointer that stays
        // valid while `model` lives. It stays null until the model calls `makeBackend`.
        deps.makeBackend = [this] {
            auto made = std::make_unique<TickingBackend>();
            backend = made.get();
            return made;
        };
        deps.projectFolder = [this](const QString& name) { return root.filePath(name); };
        // The probe never calls its callback.
        deps.probe = [](const QString&, std::function<void(MediaProbe::Result)>) {};
        deps.hooks.makeTranscriptionViewModel = [](const QString&, const QString&, int) {
            return std::make_shared<CountingTarget>();
        };
        model = std::make_unique<VideoPlayerViewModel>(deps);
        ProjectManager::Project project;
        project.name = QStringLiteral("Bench");
        project.videoPath = root.filePath(QStringLiteral("movie.mp4"));
        model->loadProject(project);
        model->getTranscriptionViewModel();
        // A view bound to the published time.
        QObject::connect(model.get(), &VideoPlayerViewModel::currentTimeChanged, [this] { sink += model->currentTime(); });
    }
};

void BM_TimeFeedReport(benchmark::State& state)
{
    Setup setup;
    double t = 0;
    for (auto _ : state) {
        // Time advances 0.1 s per report, the spacing of a ten-a-second feed.
        setup.backend->tick(t);
        t += 0.1;
    }
    benchmark::DoNotOptimize(setup.sink);
}
BENCHMARK(BM_TimeFeedReport);

} // namespace

int main(int argc, char** argv)
{
    // The application object is created before any QObject. Unlike the other benches, unrecognized
    // arguments are not rejected here.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();

    // A fresh setup, separate from the benchmark's, is used for the budget measurement.
    Setup setup;
    constexpr int kReports = 200000;
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < kReports; ++i)
        setup.backend->tick(i * 0.1);
    // Total nanoseconds divided by 200,000 reports, then by 1000 to get microseconds. For example,
    // 0.4 s in total gives 2 µs per report.
    const double perReportUs = static_cast<double>(timer.nsecsElapsed()) / kReports / 1000.0;
    const bool ok = perReportUs < 5.0;
    std::printf("time feed: %.3f us per report (budget 5 us): %s\n", perReportUs, ok ? "PASS" : "MISS");
    // Exits with 1 when the 5 µs budget is missed, and 0 otherwise.
    return ok ? 0 : 1;
}
