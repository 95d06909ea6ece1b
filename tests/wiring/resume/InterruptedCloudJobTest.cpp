// A start after a quit that left a cloud transcription with AssemblyAI: the application wired as
// main() wires it, on the shared services, in a home folder of its own. Each test runs in a
// process of its own (the shared services are made once per process, on the home they find).
#include "platform/MemoryKeychainBackend.h"
#include "platform/SettingsStore.h"
#include "projects/KeychainManager.h"
#include "projects/ProjectDirectoryManager.h"
#include "projects/ProjectManager.h"
#include "support/FakeAssemblyAIServer.h"
#include "support/WaitUntil.h"
#include "transcript_store/TranscriptDatabase.h"
#include "transcription/AssemblyAIService.h"
#include "transcription/MediaFixtures.h"
#include "transcription/TranscriptionService.h"
#include "wiring/AppStateWiring.h"
#include "wiring/JobQueueWiring.h"
#include "wiring/PlatformWiring.h"
#include "wiring/ProjectsWiring.h"
#include "wiring/TranscriptionEngineWiring.h"
#include "wiring/WorkspaceWiring.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

using namespace zelvora;
using namespace zelvora::testing;

namespace {

const QString kKey = QStringLiteral("resume-at-start-key");
const QString kRecord = QStringLiteral("active_transcription_Talk_0");
const QString kTranscriptID = QStringLiteral("abc123");

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

int statusRequestsFor(const FakeAssemblyAIServer& server, const QString& id)
{
    int count = 0;
    for (const FakeHttpRequest& request : server.requests())
        count += request.method == "GET" && request.path() == ("/v2/transcript/" + id).toUtf8() ? 1 : 0;
    return count;
}

TEST(InterruptedCloudJobTest, ATranscriptLeftWithTheServiceIsFetchedWhenItsProjectOpens)
{
    if (!haveTool(QStringLiteral("ffmpeg")))
        GTEST_SKIP() << "ffmpeg is not installed";
    // Kept until the process ends: the shared services live as long.
    static QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/.config").toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + "/.local/share").toUtf8());
    qputenv("XDG_CACHE_HOME", (home.path() + "/.cache").toUtf8());
    qputenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + home.path() + "/no-bus").toUtf8());

    FakeAssemblyAIServer server(kKey);
    server.registerTranscript(kTranscriptID); // done by now: the first look finds it completed

    // The settings file the earlier run left: the job's record, and where the service is.
    {
        SettingsStore earlier(SettingsStore::defaultFilePath());
        earlier.setValue(kRecord, kTranscriptID);
        earlier.setValue(AssemblyAIService::baseUrlSettingsKey(), server.address().toString());
    }
    KeychainManager::configureShared(std::make_shared<MemoryKeychainBackend>());
    ASSERT_TRUE(KeychainManager::shared().storeAssemblyAIKey(kKey));

    const PlatformWiring platform = wirePlatform();
    const ProjectsWiring projects = wireProjects();
    // The project, as Zelvora made it in the earlier run.
    const QString video = home.filePath(QStringLiteral("Videos/talk.mp4"));
    QDir().mkpath(QFileInfo(video).absolutePath());
    ASSERT_TRUE(makeVideo(video, {{QStringLiteral("sine=frequency=440"), 1.0}}));
    const QString folder = QDir(projects.directories->getProjectsDirectory()).filePath(QStringLiteral("Talk"));
    ASSERT_TRUE(writeFile(folder + QStringLiteral("/metadata.json"),
                          QJsonDocument(QJsonObject{{QStringLiteral("projectName"), QStringLiteral("Talk")},
                                                    {QStringLiteral("videoPath"), video},
                                                    {QStringLiteral("createdAt"), 1767268800.5},
                                                    {QStringLiteral("fileSize"), QFileInfo(video).size()},
                                                    {QStringLiteral("duration"), 1.0}})
                              .toJson()));

    const AppStateWiring appState = wireAppState(platform, projects);
    TranscriptionService& transcriptions = wireTranscriptionEngine(projects, *appState.state);
    wireJobQueue(projects, transcriptions);
    const WorkspaceWiring workspace = wireWorkspace();

    ProjectManager* manager = projects.projectManager();
    manager->loadProjects();
    ASSERT_TRUE(waitUntil([&] { return !manager->projects().isEmpty(); }, 10000));
    const ProjectManager::Project project = manager->projects().first();
    ASSERT_EQ(project.name, QStringLiteral("Talk"));

    // The user opens the project: the project switch's clean-up and the first transcript view
    // come up; the view picks the job up.
    QWidget window;
    window.resize(1000, 700);
    QWidget* page = workspace.makeWorkspace(project, &window);
    ASSERT_NE(page, nullptr);
    page->resize(window.size());
    window.show();

    ASSERT_TRUE(waitUntil([&] { return !SettingsStore::shared().contains(kRecord) && TranscriptDatabase::shared().hasTranscript(QStringLiteral("Talk"), 0); },
                          20000))
        << "record kept: " << SettingsStore::shared().contains(kRecord) << ", status requests: " << server.statusCheckCount();
    EXPECT_EQ(statusRequestsFor(server, kTranscriptID), 1);
    EXPECT_EQ(server.statusCheckCount(), 1);
    EXPECT_EQ(server.uploadCount(), 0);
    EXPECT_EQ(server.transcriptRequestCount(), 0);
    window.close();
}

} // namespace
