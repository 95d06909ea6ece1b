// Rebuilding the projects page's rows with 500 projects on disk, 300 of them without a stored
// length: the first build (every length looked up in the background, the 300 videos probed
// there), the GUI thread's longest wait while those lookups answer, and the rebuilds that follow
// every change of the list (lengths from the cache, no file opened).
#include "main_window/ProjectDurationCache.h"
#include "main_window/ProjectsPageViewModel.h"
#include "platform/Clock.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/SettingsStore.h"
#include "projects/ProjectDirectoryManager.h"
#include "projects/ProjectManager.h"
#include "projects/ProjectMetadata.h"
#include "projects/ProjectService.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace zelvora;

namespace {

class InstantClock final : public Clock {
public:
    QDateTime now() const override { return QDateTime::currentDateTimeUtc(); }
    double monotonicSeconds() const override { return m_system.monotonicSeconds(); }
    // Pauses return at once, while monotonic time stays real.
    void sleepFor(double) override {}

private:
    SystemClock m_system;
};

constexpr int projectCount = 500;
// Projects 0 to 299 have no stored length; 300 to 499 store 60 + i seconds, so project 300 stores
// 360.
constexpr int withoutStoredLength = 300;
constexpr double firstBuildBudgetMs = 50.0;
constexpr double longestStallBudgetMs = 50.0;
constexpr double rebuildBudgetMs = 50.0;

} // namespace

int main(int argc, char** argv)
{
    // The core application provides the event loop that processEvents, the heartbeat timer and the
    // background answers rely on.
    QCoreApplication app(argc, argv);
    setLogSink([](const QString&) {});
    QTemporaryDir temp;
    const QString root = QDir(temp.filePath(QStringLiteral("Documents"))).filePath(QStringLiteral("Zelvora_Projects"));
    QDir().mkpath(root);
    QDir().mkpath(temp.filePath(QStringLiteral("videos")));
    for (int i = 0; i < projectCount; ++i) {
        // Names are zero-padded to three digits: i = 7 gives "Project 007".
        const QString name = QStringLiteral("Project %1").arg(i, 3, 10, QLatin1Char('0'));
        const QString video = temp.filePath(QStringLiteral("videos/%1.mov").arg(i));
        // Each video path points at a real file, so a length lookup for it has a file to open.
        QFile file(video);
        if (file.open(QIODevice::WriteOnly))
            file.write("not really a movie");
        QJsonObject metadata{{QStringLiteral("projectName"), name},
                             {QStringLiteral("videoPath"), video},
                             {QStringLiteral("createdAt"), 1.7e9 + i}};
        if (i >= withoutStoredLength)
            metadata.insert(QStringLiteral("duration"), 60.0 + i);
        QDir().mkpath(QDir(root).filePath(name));
        ProjectMetadata::write(ProjectMetadata::pathInFolder(QDir(root).filePath(name)), metadata);
    }

    auto clock = std::make_shared<InstantClock>();
    SettingsStore defaults;
    NotificationCenter center;
    ProjectDirectoryManager directories(temp.filePath(QStringLiteral("Documents")), temp.path(), defaults, center, clock);
    directories.setTracingPaths(false);
    ProjectService service(directories, nullptr, clock);
    ProjectManager::Options options;
    options.clock = clock;
    options.startUp = false;
    ProjectManager manager(directories, service, options);
    manager.loadProjects();
    // Loading may finish across several rounds; up to 50 rounds of waiting and event processing
    // are allowed before the count check below exits with 2.
    for (int i = 0; i < 50 && manager.projects().size() < projectCount; ++i) {
        manager.waitForBackgroundWork();
        QCoreApplication::processEvents();
    }
    if (manager.projects().size() != projectCount) {
        std::printf("projects loaded: %lld of %d\n", static_cast<long long>(manager.projects().size()), projectCount);
        return 2;
    }

    // A cache owned here lets probeCount and lookupsPending be read directly after the page uses
    // it.
    ProjectDurationCache durations;
    ProjectsPageViewModel::Dependencies deps;
    deps.projects = &manager;
    deps.notifications = &center;
    deps.durations = &durations;
    ProjectsPageViewModel page(deps);

    QElapsedTimer timer;
    timer.start();
    // Only the synchronous part of the first build is timed; the lookups it starts are measured
    // below.
    page.refreshProjectItems();
    const double firstMs = static_cast<double>(timer.nsecsElapsed()) / 1e6;

    // The lookups answer while the event loop runs: a 5 ms heartbeat measures its longest wait.
    QElapsedTimer beat;
    beat.start();
    double longestStallMs = 0;
    QTimer heartbeat;
    // Each tick records the gap since the previous one: ticks every 5 ms mean the loop never
    // blocked, while a 40 ms gap means something held it about 35 ms past the interval.
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        longestStallMs = std::max(longestStallMs, static_cast<double>(beat.nsecsElapsed()) / 1e6);
        beat.restart();
    });
    heartbeat.start(5);
    timer.restart();
    // Events are processed until no lookups remain, giving up after 60 s; each call waits at most
    // 50 ms for new events.
    while (durations.lookupsPending() > 0 && timer.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    heartbeat.stop();
    const double lookupsMs = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    // Probes counted so far belong to the first build; later probes are counted as the difference.
    const int firstProbes = durations.probeCount();

    std::vector<double> rebuilds;
    // Twenty rebuilds after all lengths are cached; after sorting, index 10 is taken, the upper of
    // the two middle values.
    for (int i = 0; i < 20; ++i) {
        timer.restart();
        page.refreshProjectItems();
        rebuilds.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(rebuilds.begin(), rebuilds.end());
    const double medianMs = rebuilds[rebuilds.size() / 2];
    const int laterProbes = durations.probeCount() - firstProbes;

    const bool firstOk = firstMs <= firstBuildBudgetMs;
    const bool stallOk = longestStallMs <= longestStallBudgetMs;
    const bool rebuildOk = medianMs <= rebuildBudgetMs;
    // Exactly one probe per project without a stored length on the first build, and none during
    // rebuilds.
    const bool probesOk = firstProbes == withoutStoredLength && laterProbes == 0;
    std::printf("rows: %d\n", page.model()->rowCount());
    std::printf("first build:      %.2f ms (budget %.0f ms) %s\n", firstMs, firstBuildBudgetMs, firstOk ? "within budget" : "OVER BUDGET");
    std::printf("lengths known after %.0f ms; longest GUI wait meanwhile %.2f ms (budget %.0f ms) %s\n", lookupsMs,
                longestStallMs, longestStallBudgetMs, stallOk ? "within budget" : "OVER BUDGET");
    std::printf("rebuild (median): %.2f ms (budget %.0f ms) %s\n", medianMs, rebuildBudgetMs, rebuildOk ? "within budget" : "OVER BUDGET");
    std::printf("videos probed:    %d on the first build, %d on 20 rebuilds (expected %d and 0) %s\n", firstProbes, laterProbes,
                withoutStoredLength, probesOk ? "ok" : "WRONG");
    // Exit 0 only when all four checks pass, otherwise 2, the same code used when loading fails.
    return firstOk && stallOk && rebuildOk && probesOk ? 0 : 2;
}
