// Start-up with many projects: the application's start-up sequence, the main window and the
// background sweep over every project database, offscreen, on project folders made in a temporary
// folder (each with a metadata.json, a small transcripts.db and its JSON mirror).
//
// Budget: with 300 projects the window is shown (the start-up path is back in the event loop)
// within 1 s; with 3,000 as well, since nothing on that path grows with the number of projects;
// on ordinary starts and on a first start (which clears every project). Open file descriptors
// stay bounded while the sweep runs. Prints a verdict per figure and exits non-zero when one is
// missed.

#include "app/MainWindow.h"
#include "app/ZelvoraApp.h"
#include "platform/Clock.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/SettingsStore.h"
#include "projects/ProjectDirectoryManager.h"
#include "projects/ProjectManager.h"
#include "projects/ProjectMetadata.h"
#include "projects/ProjectService.h"
#include "transcript_store/TranscriptDatabase.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTimer>

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <vector>

using namespace zelvora;

namespace {

constexpr double kWindowBudgetSeconds = 1.0;
constexpr int kRuns = 3;

int openFileDescriptors()
{
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).size());
}

bool rawExec(const QString& path, const QString& sql)
{
    sqlite3* handle = nullptr;
    bool ok = sqlite3_open(path.toUtf8().constData(), &handle) == SQLITE_OK
        && sqlite3_exec(handle, sql.toUtf8().constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(handle);
    return ok;
}

// N project folders under <temp>/Documents/Zelvora_Projects, as the application leaves them.
class ProjectsOnDisk {
public:
    explicit ProjectsOnDisk(int count)
    {
        setLogSink([](const QString&) {});
        m_documents = m_temp.filePath(QStringLiteral("Documents"));
        m_root = QDir(m_documents).filePath(ProjectDirectoryManager::defaultDirectoryName);
        QDir().mkpath(m_root);

        // One database made by the store itself (its schema, in WAL mode, checkpointed), copied
        // into every folder with its rows given to that folder's project.
        const QString templateRoot = m_temp.filePath(QStringLiteral("template"));
        {
            TranscriptDatabase::Dependencies deps;
            deps.projectsDirectory = [templateRoot] { return templateRoot; };
            deps.projectDirectory = [templateRoot](const QString& id) { return QDir(templateRoot).filePath(id); };
            deps.runStartupTasks = false;
            deps.startMaintenanceTimer = false;
            TranscriptDatabase builder(deps);
            TranscriptSegments segments;
            for (int i = 0; i < 20; ++i)
                segments.append(TranscriptSegment(QStringLiteral("Line %1 of the interview").arg(i), i * 2.0, i * 2.0 + 1.5));
            builder.saveTranscriptSegments(QStringLiteral("Template"), 1, segments);
            builder.checkpointAndCloseAllConnections();
        }
        const QString templateFile = QDir(QDir(templateRoot).filePath(QStringLiteral("Template"))).filePath(TranscriptDatabase::databaseFileName());

        for (int i = 0; i < count; ++i) {
            const QString name = QStringLiteral("Interview %1").arg(i, 4, 10, QLatin1Char('0'));
            const QString folder = QDir(m_root).filePath(name);
            QDir().mkpath(folder);
            ProjectMetadata::write(ProjectMetadata::pathInFolder(folder),
                                   QJsonObject{{QStringLiteral("projectName"), name},
                                               {QStringLiteral("videoPath"), QStringLiteral("/videos/") + name + QStringLiteral(".mov")},
                                               {QStringLiteral("createdAt"), 1.7e9 + i},
                                               {QStringLiteral("fileSize"), 123456789}});
            const QString database = QDir(folder).filePath(TranscriptDatabase::databaseFileName());
            QFile::copy(templateFile, database);
            QString id = name;
            id.replace(QLatin1Char('\''), QStringLiteral("''"));
            if (!rawExec(database, QStringLiteral("UPDATE transcripts SET project_id = '%1';").arg(id)))
                m_ok = false;
            QFile mirror(QDir(folder).filePath(QStringLiteral("transcript_1.json")));
            if (!mirror.open(QIODevice::WriteOnly) || mirror.write("{}") != 2)
                m_ok = false;
        }
        setLogSink({});
    }

    bool ok() const { return m_ok && m_temp.isValid(); }
    QString home() const { return m_temp.path(); }
    QString documents() const { return m_documents; }

private:
    QTemporaryDir m_temp;
    QString m_documents;
    QString m_root;
    bool m_ok = true;
};

struct StartupTimes {
    double window = -1;      // the window is shown and the start-up path is back in the event loop
    double projectList = -1; // the project list is loaded
    double sweepEnd = -1;    // the sweep over every database has ended
    int fdsBefore = 0;
    int fdsPeak = 0;
    int fdsAfter = 0;
    int sweptDatabases = 0;
    int logLines = 0;
};

// One start of the application on the projects, as the executable runs it, until the sweep ends.
// A first start (no launch flag) keeps every project, as every start does.
StartupTimes startOnce(const ProjectsOnDisk& projects, bool firstStart)
{
    StartupTimes times;
    std::atomic<int> logLines{0};
    setLogSink([&logLines](const QString&) { ++logLines; });
    times.fdsBefore = openFileDescriptors();
    times.fdsPeak = times.fdsBefore;

    QElapsedTimer clock;
    clock.start();
    SettingsStore settings(QDir(projects.home()).filePath(QStringLiteral("settings.json")));
    // An ordinary start is neither the first launch nor a new version.
    settings.setValue(QString::fromLatin1(ZelvoraApp::firstLaunchKey), !firstStart);
    settings.setValue(QString::fromLatin1(ZelvoraApp::appVersionKey), QStringLiteral("1.0"));
    NotificationCenter notifications;
    auto systemClock = Clock::system();
    ProjectDirectoryManager directories(projects.documents(), projects.home(), settings, notifications, systemClock);
    ProjectService projectService(directories, nullptr, systemClock);
    std::unique_ptr<ProjectManager> projectManager;
    std::unique_ptr<TranscriptDatabase> database;
    QEventLoop loop;

    ProjectsFolderHooks folder;
    folder.getProjectsDirectory = [&] { return directories.getProjectsDirectory(); };
    folder.getDefaultProjectsDirectory = [&] { return directories.getDefaultProjectsDirectory(); };
    folder.isUsingCustomDirectory = [&] { return directories.isUsingCustomDirectory(); };
    folder.getCustomDirectory = [&] { return directories.getCustomDirectory(); };
    folder.setCustomDirectory = [&](const QUrl& url) { return directories.setCustomDirectory(url); };
    folder.resetToDefaultDirectory = [&] { directories.resetToDefaultDirectory(); };
    folder.checkContainerPath = [&] { directories.checkContainerPath(); };
    folder.verifyCustomDirectory = [&] { directories.verifyCustomDirectory(); };

    ZelvoraApp::Environment env;
    env.settings = &settings;
    env.currentVersion = QStringLiteral("1.0");
    env.projectsFolder = folder;
    // As for the shared store: created by whatever needs it first.
    auto store = [&] {
        if (database)
            return database.get();
        TranscriptDatabase::Dependencies deps = TranscriptDatabase::sharedDependencies(directories, notifications);
        deps.documentsDirectory = projects.documents();
        deps.settings = &settings;
        deps.startupTasksFinished = [&](const TranscriptDatabase::SweepSummary& summary) {
            times.sweepEnd = clock.nsecsElapsed() / 1e9;
            times.sweptDatabases = summary.databases;
            if (times.projectList >= 0 || firstStart)
                loop.quit();
        };
        database = std::make_unique<TranscriptDatabase>(std::move(deps));
        return database.get();
    };
    env.transcriptStore.ensureCreated = [&] { store(); };
    env.transcriptStore.closeAllConnections = [&] { store()->closeAllConnections(); };
    env.transcriptStore.validateDatabasePaths = [&] { store()->validateDatabasePaths(); };
    // The project list exists once something asks for it: the window.
    auto projectList = [&] {
        if (!projectManager) {
            ProjectManager::Options options;
            options.clock = systemClock;
            projectManager = std::make_unique<ProjectManager>(directories, projectService, options);
        }
        return projectManager.get();
    };
    env.projects.deleteAllProjects = [&] { projectList()->deleteAllProjects(); };

    ZelvoraApp app(env);
    app.initialize();
    projectList();
    QObject::connect(projectManager.get(), &ProjectManager::projectsChanged, &loop, [&] {
        if (times.projectList < 0 && !projectManager->projects().isEmpty())
            times.projectList = clock.nsecsElapsed() / 1e9;
        if (times.sweepEnd >= 0)
            loop.quit();
    });
    MainWindow window(app, MainWindow::Sheets{});
    window.show();
    QTimer::singleShot(0, &loop, [&] { times.window = clock.nsecsElapsed() / 1e9; });
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, &loop, [&] { times.fdsPeak = std::max(times.fdsPeak, openFileDescriptors()); });
    sampler.start(2);
    QTimer::singleShot(120000, &loop, &QEventLoop::quit);
    loop.exec();
    sampler.stop();
    if (database)
        database->waitForStartupTasks();
    times.fdsPeak = std::max(times.fdsPeak, openFileDescriptors());
    times.fdsAfter = openFileDescriptors();
    window.close();
    projectManager->waitForBackgroundWork();
    setLogSink({});
    times.logLines = logLines;
    return times;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? -1 : values[values.size() / 2];
}

bool measure(int projectCount)
{
    std::printf("-- %d projects: making the folders...\n", projectCount);
    std::fflush(stdout);
    const ProjectsOnDisk projects(projectCount);
    if (!projects.ok()) {
        std::printf("   could not make the project folders\n");
        return false;
    }
    std::vector<double> window;
    std::vector<double> list;
    std::vector<double> sweep;
    int worstFdGrowth = 0;
    bool complete = true;
    for (int run = 0; run < kRuns; ++run) {
        const StartupTimes t = startOnce(projects, false);
        std::printf("   run %d: window %.3f s, project list %.3f s, sweep end %.3f s (%d databases), "
                    "fds %d before / %d peak / %d after, %d log lines\n",
                    run + 1, t.window, t.projectList, t.sweepEnd, t.sweptDatabases, t.fdsBefore, t.fdsPeak, t.fdsAfter,
                    t.logLines);
        std::fflush(stdout);
        complete = complete && t.window >= 0 && t.sweepEnd >= 0 && t.sweptDatabases == projectCount;
        window.push_back(t.window);
        list.push_back(t.projectList);
        sweep.push_back(t.sweepEnd);
        worstFdGrowth = std::max(worstFdGrowth, t.fdsPeak - t.fdsBefore);
    }
    // A first start on the same projects.
    const StartupTimes first = startOnce(projects, true);
    std::printf("   first start: window %.3f s, sweep end %.3f s, fds %d before / %d peak / %d after, %d log lines\n", first.window,
                first.sweepEnd, first.fdsBefore, first.fdsPeak, first.fdsAfter, first.logLines);
    window.push_back(first.window);
    complete = complete && first.window >= 0 && first.sweepEnd >= 0;
    worstFdGrowth = std::max(worstFdGrowth, first.fdsPeak - first.fdsBefore);

    // Connections stay bounded (each open database holds its file, -wal and -shm).
    const int fdBound = 3 * 16 + 32;
    const double windowWorst = *std::max_element(window.begin(), window.end());
    const bool windowOk = complete && windowWorst < kWindowBudgetSeconds;
    const bool fdsOk = worstFdGrowth <= fdBound;
    std::printf("%5d projects: window at worst %.3f s over %d starts, the first start included (budget %.1f s: %.2fx) %s\n",
                projectCount, windowWorst, int(window.size()), kWindowBudgetSeconds, windowWorst / kWindowBudgetSeconds,
                windowOk ? "within budget" : "OVER BUDGET");
    std::printf("%5d projects: project list %.3f s, sweep end %.3f s (medians of %d ordinary starts)%s\n", projectCount, median(list),
                median(sweep), kRuns, complete ? "" : " INCOMPLETE: a run did not sweep every database");
    std::printf("%5d projects: open file descriptors grew by at most %d (bound %d) %s\n", projectCount, worstFdGrowth, fdBound,
                fdsOk ? "within budget" : "OVER BUDGET");
    return windowOk && fdsOk;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    // The project counts may be given on the command line (default: 300 and 3,000).
    QList<int> counts;
    for (const QString& argument : QApplication::arguments().mid(1)) {
        if (const int count = argument.toInt(); count > 0)
            counts.append(count);
    }
    if (counts.isEmpty())
        counts = {300, 3000};
    bool ok = true;
    for (int count : counts)
        ok = measure(count) && ok;
    std::printf("Start-up: %s\n", ok ? "within budget" : "OVER BUDGET");
    return ok ? 0 : 2;
}
