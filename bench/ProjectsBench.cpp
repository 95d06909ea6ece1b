// Project list and creation with many projects on disk, in temporary folders.
#include "platform/Clock.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/SettingsStore.h"
#include "projects/ProjectDirectoryManager.h"
#include "projects/ProjectManager.h"
#include "projects/ProjectMetadata.h"
#include "projects/ProjectService.h"

#include <QDir>
#include <QJsonObject>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace zelvora;

namespace {

// Waits cost nothing here: the benchmark measures file work, not the deliberate pauses.
class InstantClock final : public Clock {
public:
    QDateTime now() const override { return QDateTime::currentDateTimeUtc(); }
    double monotonicSeconds() const override { return m_system.monotonicSeconds(); }
    // Requested pauses return at once, so code that sleeps on this clock adds nothing to the timed
    // loop, while monotonicSeconds still reports real elapsed time.
    void sleepFor(double) override {}

private:
    SystemClock m_system;
};

// Builds a temporary projects folder with one metadata file per given name, then wires the
// directory manager, service and manager over it; members are destroyed in reverse order, so the
// manager goes before the service, directories, clock and temporary folder it uses.
struct Fixture {
    explicit Fixture(const QStringList& projectNames)
    {
        // Log output is discarded for the fixture's lifetime; the destructor puts back an empty
        // sink.
        setLogSink([](const QString&) {});
        const QString root = QDir(temp.filePath(QStringLiteral("Documents"))).filePath(QStringLiteral("Zelvora_Projects"));
        QDir().mkpath(root);
        // Each project gets its own creation time, one second after the previous: the third name
        // gets 1.7e9 + 2.
        double createdAt = 1.7e9;
        for (const QString& name : projectNames) {
            QDir().mkpath(QDir(root).filePath(name));
            ProjectMetadata::write(ProjectMetadata::pathInFolder(QDir(root).filePath(name)),
                                   QJsonObject{{QStringLiteral("projectName"), name},
                                               {QStringLiteral("videoPath"), QStringLiteral("/videos/") + name + QStringLiteral(".mov")},
                                               {QStringLiteral("createdAt"), createdAt++},
                                               {QStringLiteral("fileSize"), 123456789}});
        }
        directories = std::make_unique<ProjectDirectoryManager>(temp.filePath(QStringLiteral("Documents")), temp.path(),
                                                                defaults, center, clock);
        directories->setTracingPaths(false);
        service = std::make_unique<ProjectService>(*directories, nullptr, clock);
        ProjectManager::Options options;
        options.clock = clock;
        // Loading is left to each benchmark, which calls scanProjects or loadProjects itself.
        options.startUp = false;
        manager = std::make_unique<ProjectManager>(*directories, *service, options);
    }
    ~Fixture() { setLogSink({}); }

    QTemporaryDir temp;
    SettingsStore defaults;
    NotificationCenter center;
    // One clock is shared by the directory manager, the service and the manager.
    std::shared_ptr<Clock> clock = std::make_shared<InstantClock>();
    std::unique_ptr<ProjectDirectoryManager> directories;
    std::unique_ptr<ProjectService> service;
    std::unique_ptr<ProjectManager> manager;
};

// Example: base "Interview", count 2, includeBase true gives "Interview", "Interview (1)",
// "Interview (2)"; count 0 without the base gives an empty list.
QStringList numberedNames(const QString& base, int count, bool includeBase)
{
    QStringList names;
    if (includeBase)
        names.append(base);
    for (int k = 1; k <= count; ++k)
        names.append(QStringLiteral("%1 (%2)").arg(base).arg(k));
    return names;
}

void BM_ListProjects(benchmark::State& state)
{
    // With range 1000 the folders are "Project (1)" to "Project (1000)"; the plain "Project" is
    // left out.
    Fixture fixture(numberedNames(QStringLiteral("Project"), static_cast<int>(state.range(0)), false));
    for (auto _ : state) {
        ProjectManager::Scan scan = fixture.manager->scanProjects();
        // A scan that misses or repeats a folder marks the run as failed instead of timing the
        // wrong amount of work.
        if (scan.projects.size() != state.range(0))
            state.SkipWithError("wrong number of projects");
        benchmark::DoNotOptimize(scan);
    }
    // Items are folders scanned, so items per second is iterations times the project count.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ListProjects)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_CreateProjectAmongExistingNames(benchmark::State& state)
{
    // "Interview" and "Interview (1)" … "Interview (N-1)" exist and are listed.
    Fixture fixture(numberedNames(QStringLiteral("Interview"), static_cast<int>(state.range(0)) - 1, true));
    // Loading is finished and checked before timing, so every creation sees all N existing names.
    fixture.manager->loadProjects();
    fixture.manager->waitForBackgroundWork();
    if (fixture.manager->projects().size() != state.range(0)) {
        state.SkipWithError("projects were not loaded");
        return;
    }
    // The video does not exist: the figure is the naming and file work, not the media probe.
    const QString video = fixture.temp.filePath(QStringLiteral("Interview.mov"));
    for (auto _ : state) {
        // With range 1000 the names "Interview" and "Interview (1)" to "Interview (999)" are
        // taken, so the check below expects "Interview (1000)".
        const auto project = fixture.manager->createProject(video);
        // The name check, the deletion and its background work stay out of the timed part.
        state.PauseTiming();
        if (!project || project->name != QStringLiteral("Interview (%1)").arg(state.range(0))) {
            state.SkipWithError("unexpected project name");
            break;
        }
        // Deleting the new project restores the same N names, so every iteration meets the same
        // collisions and expects the same name.
        fixture.manager->deleteProject(*project);
        fixture.manager->waitForBackgroundWork();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_CreateProjectAmongExistingNames)->Arg(1000)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
