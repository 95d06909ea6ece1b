/*
 * Builds one self-contained test setup: a temporary folder with a projects subfolder, a transcript
 * database and a key-moments service pointed at it, and a test utility over both. All of them live
 * in one Workspace object. The caller receives only a pointer to the utility, which shares
 * ownership of that object. The store given to the utility writes and deletes test projects in the
 * temporary database, but reads a project's raw transcript through the caller's function.
 */
#include "diagnostics/KeyMomentsTestWorkspace.h"

#include "key_moments/KeyMomentsService.h"
#include "platform/Clock.h"
#include "platform/SettingsStore.h"
#include "platform/TemporaryFolders.h"
#include "transcript_store/TranscriptDatabase.h"

#include <QDir>
#include <QTemporaryDir>

namespace zelvora {

namespace {

// Members are destroyed in reverse order, so the utility, then the service, then the database go
// before the temporary folder is removed with its files.
struct Workspace {
    QTemporaryDir folder{TemporaryFolders::folderTemplate()};
    std::unique_ptr<TranscriptDatabase> database;
    std::unique_ptr<KeyMomentsService> service;
    std::unique_ptr<KeyMomentsTestUtility> utility;
};

} // namespace

std::shared_ptr<KeyMomentsTestUtility> KeyMomentsTestWorkspace::makeUtility(SettingsStore& settings,
                                                                           KeyMomentsService::Dependencies deps,
                                                                           ReadTranscript readUserTranscript, QString* folderPath)
{
    auto workspace = std::make_shared<Workspace>();
    if (folderPath)
        *folderPath = workspace->folder.path();
    const QString root = QDir(workspace->folder.path()).filePath(QStringLiteral("projects"));
    QDir().mkpath(root);
    // The one mapping from project id to folder, given to the database, the service and the store
    // alike, so all three agree that project abc lives in <folder>/projects/abc.
    auto projectDirectory = [root](const QString& id) { return QDir(root).filePath(id); };

    TranscriptDatabase::Dependencies db;
    db.projectDirectory = projectDirectory;
    db.projectsDirectory = [root] { return root; };
    db.documentsDirectory = workspace->folder.path();
    db.clock = Clock::system();
    db.runStartupTasks = false;
    db.startMaintenanceTimer = false;
    workspace->database = std::make_unique<TranscriptDatabase>(db);

    // The caller's dependencies keep everything else they carry; only settings, database and
    // folders are overwritten to point at the workspace.
    deps.settings = &settings;
    deps.database = workspace->database.get();
    deps.projectDirectory = projectDirectory;
    deps.documentsDirectory = workspace->folder.path();
    workspace->service = std::make_unique<KeyMomentsService>(deps);

    TranscriptDatabase* database = workspace->database.get();
    KeyMomentsTestUtility::TranscriptStore store;
    // A test project is made where its transcript goes, as a real project is made when it is
    // created: the store writes only into a project folder that exists.
    store.saveTranscriptSegments = [database, projectDirectory](const QString& id, int track,
                                                               const TranscriptSegments& segments) {
        // If the project folder cannot be made, the save reports false without touching the
        // database.
        if (!QDir().mkpath(projectDirectory(id)))
            return false;
        return database->saveTranscriptSegments(id, track, segments);
    };
    store.getRawTranscript = std::move(readUserTranscript);
    // The rows go after each run; the files go with the folder, after the store has closed them.
    store.removeTestProject = [database](const QString& id, int track) {
        database->deleteKeyMoments(id, track);
        database->deleteTranscript(id, track);
    };
    workspace->utility = std::make_unique<KeyMomentsTestUtility>(*workspace->service, settings, store);
    KeyMomentsTestUtility* utility = workspace->utility.get();
    // Aliasing constructor: the pointer is the utility, but the count it shares is the
    // workspace's, so the folder, database and service stay alive as long as any copy of the
    // returned pointer does.
    return std::shared_ptr<KeyMomentsTestUtility>(workspace, utility);
}

} // namespace zelvora
