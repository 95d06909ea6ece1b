/*
 * Drives ProjectManager against real folders in a temporary directory: loading project folders
 * into a newest-first list, creating, renaming and deleting projects, migrating from two old
 * roots, and setting aside malformed metadata. The manager is built lazily, once per test, with
 * fake video access in which a bookmark is just the path's UTF-8 bytes, so stored bookmarkData
 * decodes back to a readable path. Background work is awaited by pumping waitForBackgroundWork and
 * the event loop until a signal or condition arrives. The transcript store records the calls it
 * receives, and tests compare these to check the order of connection handling around renames and
 * deletes.
 */
#include "projects/ProjectManager.h"

#include "ProjectServicesFixture.h"
#include "projects/ProjectNames.h"
#include "support/WorkingFolder.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QThread>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>

#include <mutex>
#include <thread>

using namespace zelvora;
using namespace zelvora::testing;

class ProjectManagerTest : public ProjectServicesFixture {
protected:
    // Builds the manager on the first call only, so startUp takes effect only then; a test that
    // wants start-up migration must make manager(true) its first call. The two old roots are
    // data/Zelvora_Projects and cache/Zelvora_Projects under the temporary directory, in that
    // order. The fake startAccessing succeeds only for files that exist.
    ProjectManager& manager(bool startUp = false)
    {
        if (!m_manager) {
            ProjectManager::Options options;
            options.transcriptStore = &store;
            options.clock = clock;
            options.oldProjectRoots = {oldRoot(QStringLiteral("data")), oldRoot(QStringLiteral("cache"))};
            options.startUp = startUp;
            options.videoAccess.startAccessing = [](const QString& path) { return QFileInfo::exists(path); };
            options.videoAccess.createBookmark = [](const QString& path) { return std::optional(path.toUtf8()); };
            options.videoAccess.resolveBookmark = [](const QByteArray& data, QString*) {
                return std::optional(ProjectManager::VideoAccess::Resolution{QString::fromUtf8(data), false});
            };
            m_manager = std::make_unique<ProjectManager>(directories, service, std::move(options));
        }
        return *m_manager;
    }
    QString oldRoot(const QString& base) const { return temp.filePath(base + QStringLiteral("/Zelvora_Projects")); }
    // Creates the file with placeholder text on first use and returns the same path afterwards, so
    // repeated cases that use one file name share a video.
    QString video(const QString& name) const
    {
        const QString path = temp.filePath(QStringLiteral("videos/") + name);
        if (!QFileInfo::exists(path))
            writeText(path, "not really a movie");
        return path;
    }
    // Reads m_manager directly, so manager() must already have been called.
    QStringList names() const
    {
        QStringList list;
        for (const auto& p : m_manager->projects())
            list.append(p.name);
        return list;
    }
    // Waits for the projectsChanged that follows this load, not merely for idle workers; the
    // connection is dropped again so that later emissions never write to the local flag after it
    // has gone out of scope.
    void loadAndWait()
    {
        bool changed = false;
        QMetaObject::Connection c =
            QObject::connect(&manager(), &ProjectManager::projectsChanged, [&] { changed = true; });
        manager().loadProjects();
        waitUntil([&] { return changed; }, [&] { manager().waitForBackgroundWork(); });
        QObject::disconnect(c);
    }
    // Five rounds of draining workers and then posted and queued events let work that hops from a
    // worker back to the GUI thread, and onwards, finish; five is a fixed bound.
    void settle()
    {
        for (int i = 0; i < 5; ++i) {
            manager().waitForBackgroundWork();
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
    }

    std::unique_ptr<ProjectManager> m_manager;
};

TEST_F(ProjectManagerTest, LoadListsProjectFoldersNewestFirstAndSkipsTheRest)
{
    // createdAt is given in seconds and may be fractional: 300.5 becomes 300500 ms in the record,
    // as checked below.
    makeProjectFolder(root(), QStringLiteral("Old"), metadataFor(QStringLiteral("/old.mov"), 100));
    makeProjectFolder(root(), QStringLiteral("New"), metadataFor(QStringLiteral("/new.mov"), 300.5));
    makeProjectFolder(root(), QStringLiteral("Tie A"), metadataFor(QStringLiteral("/a.mov"), 200));
    makeProjectFolder(root(), QStringLiteral("Tie B"), metadataFor(QStringLiteral("/b.mov"), 200));
    // Hidden folders, folders without videoPath or with a non-numeric createdAt, plain folders and
    // loose files are all left out of the list, and none of them is reported as an issue.
    makeProjectFolder(root(), QStringLiteral(".hidden"), metadataFor(QStringLiteral("/h.mov"), 400));
    makeProjectFolder(root(), QStringLiteral("No video"), QJsonObject{{QStringLiteral("createdAt"), 1}});
    makeProjectFolder(root(), QStringLiteral("Text date"),
                      QJsonObject{{QStringLiteral("videoPath"), QStringLiteral("/t.mov")},
                                  {QStringLiteral("createdAt"), QStringLiteral("yesterday")}});
    QDir().mkpath(QDir(root()).filePath(QStringLiteral("Plain folder")));
    writeText(QDir(root()).filePath(QStringLiteral("file.txt")), "x");
    // Broken metadata hides only its own folder and is reported.
    writeText(QDir(root()).filePath(QStringLiteral("Broken/metadata.json")), "{not json");
    writeText(QDir(root()).filePath(QStringLiteral("Array/metadata.json")), "[]");

    loadAndWait();
    // Newest first by createdAt; the two records that share 200 come out as Tie A and then Tie B.
    EXPECT_EQ(names(), (QStringList{QStringLiteral("New"), QStringLiteral("Tie A"), QStringLiteral("Tie B"),
                                    QStringLiteral("Old")}));
    EXPECT_EQ(manager().projects()[0].videoPath, QStringLiteral("/new.mov"));
    EXPECT_EQ(manager().projects()[0].createdAt.toMSecsSinceEpoch(), 300500);
    EXPECT_EQ(manager().projects()[0].folderPath, QDir(root()).filePath(QStringLiteral("New")));
    // Only the unparseable file and the JSON array become load issues.
    QStringList broken;
    for (const auto& issue : manager().loadIssues())
        broken.append(issue.folderName);
    broken.sort();
    EXPECT_EQ(broken, (QStringList{QStringLiteral("Array"), QStringLiteral("Broken")}));

    // Every load builds new records.
    const ProjectManager::Project first = manager().projects()[0];
    loadAndWait();
    EXPECT_EQ(manager().projects()[0].name, first.name);
    EXPECT_FALSE(manager().projects()[0] == first);
}

// A project is named by its folder name or by its id as an upper-case uuid string, exactly; the
// list another thread reads is the one last published.
TEST_F(ProjectManagerTest, ProjectExistsByNameOrUpperCaseIdAndTheListReachesOtherThreads)
{
    makeProjectFolder(root(), QStringLiteral("Lecture"), metadataFor(QStringLiteral("/l.mov"), 100));
    makeProjectFolder(root(), QStringLiteral("Talk"), metadataFor(QStringLiteral("/t.mov"), 200));
    loadAndWait();
    QList<ProjectManager::Project> fromWorker;
    // The worker is joined before fromWorker is used, so the checks see the list as it was
    // published to another thread.
    std::thread worker([&] { fromWorker = manager().projectsFromAnyThread(); });
    worker.join();
    ASSERT_EQ(fromWorker.size(), 2);
    const QList<ProjectManager::Project> projects = manager().projects();
    // The id without braces; only its upper-case form names the project.
    const QString id = projects[1].id.toString(QUuid::WithoutBraces);
    struct Case {
        QString projectID;
        bool exists;
    };
    // Matching is exact and case-sensitive for both name and id, so a lower-case id, a differently
    // cased name, braces or an empty string all miss.
    const Case cases[] = {
        {QStringLiteral("Lecture"), true},
        {QStringLiteral("Talk"), true},
        {id.toUpper(), true},
        {id.toLower(), false},
        {QStringLiteral("lecture"), false},
        {QStringLiteral("{") + id.toUpper() + QStringLiteral("}"), false},
        {QString(), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ProjectManager::projectExists(fromWorker, c.projectID), c.exists) << c.projectID.toStdString();
        EXPECT_EQ(ProjectManager::projectExists(projects, c.projectID), c.exists) << c.projectID.toStdString();
    }
    // An empty list matches nothing.
    EXPECT_FALSE(ProjectManager::projectExists({}, QStringLiteral("Lecture")));
}

TEST_F(ProjectManagerTest, StoredBookmarkReplacesThePathInTheRecordOnly)
{
    const QString moved = video(QStringLiteral("moved.mov"));
    QJsonObject metadata = metadataFor(QStringLiteral("/old/place.mov"), 1);
    // The fake resolver turns the decoded bytes back into a path, so this bookmark resolves to
    // moved.
    metadata.insert(QStringLiteral("bookmarkData"), QString::fromLatin1(moved.toUtf8().toBase64()));
    const QString folder = makeProjectFolder(root(), QStringLiteral("P"), metadata);
    QJsonObject undecodable = metadataFor(QStringLiteral("/kept.mov"), 2);
    // Bookmark data that cannot be decoded leaves the stored videoPath in place.
    undecodable.insert(QStringLiteral("bookmarkData"), QStringLiteral("%%% not base64"));
    makeProjectFolder(root(), QStringLiteral("Q"), undecodable);

    loadAndWait();
    // Q has createdAt 2 and P has 1, hence Q comes first.
    ASSERT_EQ(names(), (QStringList{QStringLiteral("Q"), QStringLiteral("P")}));
    EXPECT_EQ(manager().projects()[1].videoPath, moved);
    EXPECT_EQ(manager().projects()[0].videoPath, QStringLiteral("/kept.mov"));
    // The resolved path exists only in the record; the file on disk keeps the old videoPath.
    EXPECT_EQ(ProjectMetadata::read(ProjectMetadata::pathInFolder(folder))->value(QStringLiteral("videoPath")).toString(),
              QStringLiteral("/old/place.mov"));
}

TEST_F(ProjectManagerTest, CreationPicksAFreeSafeNameAndNeverReusesAFolder)
{
    // A folder on disk that is not listed (someone else's files) must not be taken over.
    writeText(QDir(root()).filePath(QStringLiteral("Interview/metadata.json")), "{not ours}");
    // Rows run in order against the state that earlier rows left. The unlisted Interview folder
    // forces the first Interview.mov to "(1)", and the next one gets "(2)", while the lower-case
    // stem counts as a free name of its own. Then ..mp4 gets the default name with "(1)" because
    // mov.mov already took the plain default name.
    const struct {
        QString file;
        QString expected;
    } cases[] = {
        {QStringLiteral("Interview.mov"), QStringLiteral("Interview (1)")},
        {QStringLiteral("Interview.mov"), QStringLiteral("Interview (2)")},
        {QStringLiteral("interview.mov"), QStringLiteral("interview")},
        {QStringLiteral("mov.mov"), ProjectNames::defaultProjectName()},
        {QStringLiteral("..mp4"), ProjectNames::defaultProjectName() + QStringLiteral(" (1)")},
    };
    for (const auto& c : cases) {
        QString error;
        const auto project = manager().createProject(video(c.file), &error);
        ASSERT_TRUE(project) << error.toStdString();
        EXPECT_EQ(project->name, c.expected);
        // Each new folder is made directly inside the root, never deeper.
        EXPECT_EQ(QFileInfo(project->folderPath).path(), root());
        const auto metadata = ProjectMetadata::read(ProjectMetadata::pathInFolder(project->folderPath));
        ASSERT_TRUE(metadata);
        EXPECT_EQ(metadata->value(QStringLiteral("projectName")).toString(), c.expected);
        EXPECT_EQ(metadata->value(QStringLiteral("videoPath")).toString(), video(c.file));
        // Lets any events posted by this creation run before the next row starts.
        QCoreApplication::processEvents();
    }
    // The unlisted folder's file keeps its original bytes.
    EXPECT_EQ(readText(QDir(root()).filePath(QStringLiteral("Interview/metadata.json"))), QByteArray("{not ours}"));
    // Nothing was written into the root itself.
    EXPECT_FALSE(QFileInfo::exists(QDir(root()).filePath(QStringLiteral("metadata.json"))));
    // The list gets each new project at its end.
    EXPECT_EQ(names().last(), ProjectNames::defaultProjectName() + QStringLiteral(" (1)"));
}

TEST_F(ProjectManagerTest, CreationRecordsVideoFacts)
{
    // The folder must exist before makeVideo writes into it.
    const QString movie = temp.filePath(QStringLiteral("videos/Lecture.mp4"));
    QDir().mkpath(QFileInfo(movie).path());
    ASSERT_TRUE(makeVideo(movie, 1, 2.0));
    const auto project = manager().createProject(movie);
    ASSERT_TRUE(project);
    const auto metadata = ProjectMetadata::read(ProjectMetadata::pathInFolder(project->folderPath));
    EXPECT_EQ(metadata->value(QStringLiteral("fileSize")).toInteger(), QFileInfo(movie).size());
    // The duration is read from the file itself and compared within a 0.2 tolerance.
    EXPECT_NEAR(metadata->value(QStringLiteral("duration")).toDouble(), 2.0, 0.2);
    // The fake bookmark is the path's UTF-8 bytes stored as base64, so decoding gives back the
    // movie path.
    EXPECT_EQ(QByteArray::fromBase64(metadata->value(QStringLiteral("bookmarkData")).toString().toLatin1()),
              movie.toUtf8());

    // Not a movie and not reachable: still a project, without those keys.
    const auto missing = manager().createProject(temp.filePath(QStringLiteral("videos/gone.mov")));
    ASSERT_TRUE(missing);
    const auto bare = ProjectMetadata::read(ProjectMetadata::pathInFolder(missing->folderPath));
    EXPECT_FALSE(bare->contains(QStringLiteral("duration")));
    EXPECT_FALSE(bare->contains(QStringLiteral("fileSize")));
    EXPECT_FALSE(bare->contains(QStringLiteral("bookmarkData")));
}

TEST_F(ProjectManagerTest, RenameMovesTheFolderUpdatesMetadataAndReloads)
{
    std::vector<QString> steps;
    TranscriptManagerHooks hooks;
    // The hooks record their calls in order, and updateProjectID also checks that the folder
    // already carries its new name when it runs, so the move happens before the id update.
    hooks.resetDatabaseConnections = [&](const QString& id) { steps.push_back(QStringLiteral("reset:") + id); };
    hooks.updateProjectID = [&](const QString& from, const QString& to) {
        steps.push_back(QStringLiteral("update:%1>%2").arg(from, to));
        EXPECT_TRUE(QFileInfo::exists(QDir(root()).filePath(to)));
        return false; // only a warning
    };
    manager().setTranscriptManagerHooks(hooks);
    makeProjectFolder(root(), QStringLiteral("Draft"), metadataFor(QStringLiteral("/d.mov"), 1));
    loadAndWait();
    const auto project = manager().projects()[0];

    bool finished = false;
    QObject::connect(&manager(), &ProjectManager::renameFinished,
                     [&](const QString&, const QString&, bool ok) { finished = ok; });
    // An accepted rename returns an empty message at once; the move itself finishes later and is
    // reported through renameFinished.
    EXPECT_EQ(manager().renameProject(project, QStringLiteral("Final cut")), QString());
    ASSERT_TRUE(waitUntil([&] { return finished; }, [&] { manager().waitForBackgroundWork(); }));
    // Lets the reload that follows the rename publish its list.
    settle();
    EXPECT_EQ(names(), QStringList{QStringLiteral("Final cut")});
    // The record gets a new id after the rename.
    EXPECT_NE(manager().projects()[0].id, project.id);
    EXPECT_FALSE(QFileInfo::exists(QDir(root()).filePath(QStringLiteral("Draft"))));
    const auto metadata = ProjectMetadata::read(QDir(root()).filePath(QStringLiteral("Final cut/metadata.json")));
    EXPECT_EQ(metadata->value(QStringLiteral("projectName")).toString(), QStringLiteral("Final cut"));
    EXPECT_EQ(metadata->value(QStringLiteral("videoPath")).toString(), QStringLiteral("/d.mov"));
    // Connections under the old name are reset before the id is moved to the new name.
    EXPECT_EQ(steps, (std::vector<QString>{QStringLiteral("reset:Draft"), QStringLiteral("update:Draft>Final cut")}));
    // The rename makes exactly one half-second sleep through the fake clock.
    EXPECT_EQ(clock->sleeps(), std::vector<double>{0.5});
}

TEST_F(ProjectManagerTest, RenameRefusesUnsafeOrTakenNamesWithAMessage)
{
    makeProjectFolder(root(), QStringLiteral("A"), metadataFor(QStringLiteral("/a.mov"), 2));
    makeProjectFolder(root(), QStringLiteral("B"), metadataFor(QStringLiteral("/b.mov"), 1));
    QDir().mkpath(QDir(root()).filePath(QStringLiteral("Unlisted")));
    loadAndWait();
    const auto a = manager().projects()[0];
    // Empty, dot-dot, path-like and hidden names, another listed project's name, an unlisted
    // folder on disk and the project's own current name are each refused with a non-empty message.
    for (const QString& name : {QString(), QStringLiteral(".."), QStringLiteral("../../etc"), QStringLiteral("x/y"),
                                QStringLiteral(".secret"), QStringLiteral("B"), QStringLiteral("Unlisted"),
                                QStringLiteral("A")}) {
        EXPECT_FALSE(manager().renameProject(a, name).isEmpty()) << name.toStdString();
    }
    // Nothing has changed afterwards: the list is the same, A still holds its metadata, and the
    // transcript store was never called.
    settle();
    EXPECT_EQ(names(), (QStringList{QStringLiteral("A"), QStringLiteral("B")}));
    EXPECT_TRUE(QFileInfo::exists(QDir(root()).filePath(QStringLiteral("A/metadata.json"))));
    EXPECT_TRUE(store.calls().isEmpty());
}

TEST_F(ProjectManagerTest, DeleteClosesConnectionsAndRemovesTheRecord)
{
    makeProjectFolder(root(), QStringLiteral("Gone"), metadataFor(QStringLiteral("/g.mov"), 2));
    makeProjectFolder(root(), QStringLiteral("Stays"), metadataFor(QStringLiteral("/s.mov"), 1));
    loadAndWait();
    // Gone has the larger createdAt, so it is first in the list.
    manager().deleteProject(manager().projects()[0]);
    ASSERT_TRUE(waitUntil([&] { return names() == QStringList{QStringLiteral("Stays")}; },
                          [&] { manager().waitForBackgroundWork(); }));
    EXPECT_FALSE(QFileInfo::exists(QDir(root()).filePath(QStringLiteral("Gone"))));
    // All connections are checkpointed and closed before the project's own connections are reset;
    // later calls are not checked here.
    EXPECT_EQ(store.calls().mid(0, 2), (QStringList{QStringLiteral("checkpointAndCloseAllConnections"),
                                                    QStringLiteral("resetConnections:Gone")}));

    // A project whose folder is already missing still leaves the list.
    QDir(QDir(root()).filePath(QStringLiteral("Stays"))).removeRecursively();
    manager().deleteProject(manager().projects()[0]);
    ASSERT_TRUE(waitUntil([&] { return names().isEmpty(); }, [&] { manager().waitForBackgroundWork(); }));
}

TEST_F(ProjectManagerTest, DeleteAllEmptiesTheListButKeepsTheUsersOtherFiles)
{
    makeProjectFolder(root(), QStringLiteral("One"), metadataFor(QStringLiteral("/1.mov"), 1));
    makeProjectFolder(root(), QStringLiteral("Two"), metadataFor(QStringLiteral("/2.mov"), 2));
    writeText(QDir(root()).filePath(QStringLiteral("Taxes 2024/return.pdf")), "keep me");
    loadAndWait();
    int refreshes = 0;
    // Counts refresh notifications on the shared center; delete-all must send exactly one.
    NotificationObservation refresh(NotificationCenter::shared(), ProjectDirectoryManager::refreshProjectsListNotification,
                                    [&](const Notification&) { ++refreshes; });
    bool finished = false;
    QObject::connect(&manager(), &ProjectManager::deleteAllFinished, [&](bool ok) { finished = ok; });

    manager().deleteAllProjects();
    // The flag is already up when the call returns, while the deletion goes on in the background
    // until deleteAllFinished.
    EXPECT_TRUE(manager().isDeletingProjects());
    ASSERT_TRUE(waitUntil([&] { return finished; }, [&] { manager().waitForBackgroundWork(); }));
    EXPECT_TRUE(names().isEmpty());
    EXPECT_FALSE(manager().isDeletingProjects());
    EXPECT_EQ(refreshes, 1);
    // Only the folder without project metadata is left in the root.
    EXPECT_EQ(QDir(root()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{QStringLiteral("Taxes 2024")});
    EXPECT_EQ(readText(QDir(root()).filePath(QStringLiteral("Taxes 2024/return.pdf"))), QByteArray("keep me"));
    EXPECT_TRUE(store.calls().contains(QStringLiteral("closeAllConnections")));
}

TEST_F(ProjectManagerTest, DeleteAllOnACustomRootRemovesOnlyItsProjectFolders)
{
    // A project in the default root must survive a delete-all made while a custom root is in force.
    makeProjectFolder(root(), QStringLiteral("Default project"), metadataFor(QStringLiteral("/d.mov"), 1));
    const QString custom = temp.filePath(QStringLiteral("Work folder"));
    makeProjectFolder(custom, QStringLiteral("Episode 1"), metadataFor(QStringLiteral("/e1.mov"), 2));
    // The project's database files must go together with its folder.
    writeText(QDir(custom).filePath(QStringLiteral("Episode 1/transcripts.db")), "db");
    writeText(QDir(custom).filePath(QStringLiteral("Episode 1/transcripts.db-wal")), "wal");
    writeText(QDir(custom).filePath(QStringLiteral("notes.txt")), "the user's notes");
    writeText(QDir(custom).filePath(QStringLiteral("Footage/raw.mov")), "raw");
    // A link to a project elsewhere is listed: the link goes, neither its target nor its files.
    const QString elsewhere = makeProjectFolder(temp.filePath(QStringLiteral("elsewhere")), QStringLiteral("Linked"),
                                                metadataFor(QStringLiteral("/l.mov"), 3));
    writeText(QDir(elsewhere).filePath(QStringLiteral("transcripts.db")), "linked db");
    // A symbolic link inside the custom root points at the project stored elsewhere.
    ASSERT_TRUE(QFile::link(elsewhere, QDir(custom).filePath(QStringLiteral("Linked"))));
    // The custom root must be in force before the first load, so that both the listing and
    // delete-all work on it.
    ASSERT_TRUE(directories.setCustomDirectory(QUrl::fromLocalFile(custom)));
    ASSERT_EQ(directories.getProjectsDirectory(), custom);
    loadAndWait();
    ASSERT_TRUE(names().contains(QStringLiteral("Episode 1")));
    ASSERT_TRUE(names().contains(QStringLiteral("Linked")));

    bool finished = false;
    QObject::connect(&manager(), &ProjectManager::deleteAllFinished, [&](bool ok) { finished = ok; });
    manager().deleteAllProjects();
    ASSERT_TRUE(waitUntil([&] { return finished; }, [&] { manager().waitForBackgroundWork(); }));

    // What a fresh look at the folder lists, not only what the deletion published.
    loadAndWait();
    EXPECT_TRUE(names().isEmpty()) << names().join(QLatin1Char(',')).toStdString();
    // QDir::System makes broken symbolic links appear, so a leftover link would show up here even
    // after its target had gone.
    QStringList left = QDir(custom).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
    left.sort();
    EXPECT_EQ(left, (QStringList{QStringLiteral("Footage"), QStringLiteral("notes.txt")}));
    EXPECT_EQ(readText(QDir(elsewhere).filePath(QStringLiteral("transcripts.db"))), QByteArray("linked db"));
    EXPECT_EQ(readText(QDir(custom).filePath(QStringLiteral("notes.txt"))), QByteArray("the user's notes"));
    EXPECT_EQ(readText(QDir(custom).filePath(QStringLiteral("Footage/raw.mov"))), QByteArray("raw"));
    EXPECT_TRUE(QFileInfo::exists(ProjectMetadata::pathInFolder(elsewhere)));
    EXPECT_TRUE(QFileInfo::exists(QDir(root()).filePath(QStringLiteral("Default project/metadata.json"))));
    // The deleted project's connections were reset under its folder name.
    EXPECT_TRUE(store.calls().contains(QStringLiteral("resetConnections:Episode 1")));
}

TEST_F(ProjectManagerTest, FailedRenameReloadsFromDiskAndOverwritesNothing)
{
    makeProjectFolder(root(), QStringLiteral("Draft"), metadataFor(QStringLiteral("/d.mov"), 1));
    loadAndWait();
    const auto project = manager().projects()[0];
    // The file breaks after the list was loaded: the rename must not replace it.
    const QString metadataPath = QDir(root()).filePath(QStringLiteral("Draft/metadata.json"));
    ASSERT_TRUE(writeText(metadataPath, "{broken"));

    LogCapture log;
    std::optional<bool> outcome;
    QObject::connect(&manager(), &ProjectManager::renameFinished,
                     [&](const QString&, const QString&, bool ok) { outcome = ok; });
    // The rename is still accepted up front; the broken file is only met during the background
    // work, which then reports false.
    EXPECT_EQ(manager().renameProject(project, QStringLiteral("Final")), QString());
    ASSERT_TRUE(waitUntil([&] { return outcome.has_value(); }, [&] { manager().waitForBackgroundWork(); }));
    settle();

    EXPECT_FALSE(*outcome);
    EXPECT_TRUE(log.contains(QStringLiteral("DEBUG: ❌ [RENAME-MANAGER] Error renaming project: ")));
    EXPECT_FALSE(log.contains(QStringLiteral("DEBUG: ✅ [RENAME-MANAGER] Project renamed successfully")));
    // The reload replaced the optimistic record with what is on disk: the broken folder is reported
    // and its file, set aside, still holds what it held.
    EXPECT_TRUE(names().isEmpty());
    ASSERT_EQ(manager().loadIssues().size(), 1);
    // The issue names the folder under its new name, so the folder had already been moved on disk
    // when its metadata failed to read.
    EXPECT_EQ(manager().loadIssues()[0].folderName, QStringLiteral("Final"));
    EXPECT_EQ(readText(manager().loadIssues()[0].setAsidePath), QByteArray("{broken"));
    // No project-id update reached the transcript store after the failure.
    for (const QString& call : store.calls())
        EXPECT_FALSE(call.startsWith(QStringLiteral("updateProjectID"))) << call.toStdString();
}

TEST_F(ProjectManagerTest, LoadThatCannotListTheRootKeepsTheList)
{
    makeProjectFolder(root(), QStringLiteral("Kept"), metadataFor(QStringLiteral("/k.mov"), 1));
    loadAndWait();
    ASSERT_EQ(names(), QStringList{QStringLiteral("Kept")});

    // The root is now a plain file where the folder was.
    ASSERT_TRUE(QDir(root()).removeRecursively());
    ASSERT_TRUE(writeText(root(), "not a folder"));
    LogCapture log;
    // Loaded without loadAndWait: what matters here is that the list stays as it was, with the
    // error only logged.
    manager().loadProjects();
    settle();
    EXPECT_TRUE(log.contains(QStringLiteral("DEBUG: ❌ Error loading projects: ")));
    EXPECT_EQ(names(), QStringList{QStringLiteral("Kept")});
}

TEST_F(ProjectManagerTest, MigrationCopiesMissingProjectsFromOldRoots)
{
    // Alpha exists only in the old data root, and Beta exists in both roots, so only Alpha should
    // be copied.
    makeProjectFolder(oldRoot(QStringLiteral("data")), QStringLiteral("Alpha"), metadataFor(QStringLiteral("/a.mov"), 1));
    makeProjectFolder(oldRoot(QStringLiteral("data")), QStringLiteral("Beta"), metadataFor(QStringLiteral("/b.mov"), 2));
    writeText(QDir(oldRoot(QStringLiteral("data"))).filePath(QStringLiteral("Beta/transcripts.db")), "db");
    writeText(QDir(oldRoot(QStringLiteral("data"))).filePath(QStringLiteral("loose.txt")), "file");
    makeProjectFolder(root(), QStringLiteral("Beta"), metadataFor(QStringLiteral("/current-beta.mov"), 3));
    // The empty cache root is what logs "Old projects: 0", against 2 in the new location: Beta
    // plus the copied Alpha.
    QDir().mkpath(oldRoot(QStringLiteral("cache"))); // exists, empty

    LogCapture log;
    // This first manager() call, with startUp true, is what starts the migration.
    manager(true);
    settle();
    EXPECT_TRUE(log.contains(QStringLiteral("DEBUG: 🚚 Starting migration from: ") + oldRoot(QStringLiteral("data"))));
    EXPECT_TRUE(log.contains(QStringLiteral("DEBUG: ℹ️ No migration needed. Old projects: 0, New location: 2")));
    EXPECT_TRUE(log.contains(QStringLiteral("DEBUG: 📦 Migrating project: Alpha")));
    EXPECT_FALSE(log.contains(QStringLiteral("DEBUG: 📦 Migrating project: Beta")));
    // The existing project is never overwritten; files are not copied; the old root stays.
    EXPECT_EQ(ProjectMetadata::read(QDir(root()).filePath(QStringLiteral("Beta/metadata.json")))
                  ->value(QStringLiteral("videoPath")).toString(),
              QStringLiteral("/current-beta.mov"));
    EXPECT_FALSE(QFileInfo::exists(QDir(root()).filePath(QStringLiteral("loose.txt"))));
    EXPECT_TRUE(QFileInfo::exists(QDir(oldRoot(QStringLiteral("data"))).filePath(QStringLiteral("Alpha/metadata.json"))));
    // Beta, with createdAt 3, comes before the copied Alpha, with 1.
    EXPECT_EQ(names(), (QStringList{QStringLiteral("Beta"), QStringLiteral("Alpha")}));
}

// The copies of a migration take as long as the old folders are large: the manager is made at
// once and copies on a worker; the list shows the copied projects once they are in place.
TEST_F(ProjectManagerTest, MigrationCopiesOnAWorkerAndTheListFollows)
{
    makeProjectFolder(oldRoot(QStringLiteral("data")), QStringLiteral("Alpha"), metadataFor(QStringLiteral("/a.mov"), 1));
    std::mutex mutex;
    QList<QThread*> copyThreads;
    // The sink records the thread of each line about migrating a project; the mutex guards the
    // list because those lines come from other threads.
    setLogSink([&](const QString& line) {
        if (line.contains(QStringLiteral("Migrating project"))) {
            std::lock_guard lock(mutex);
            copyThreads << QThread::currentThread();
        }
    });
    // Resets the sink on every exit, including the early return of a failed ASSERT, so the sink
    // never outlives the locals it captures.
    struct RestoreLog {
        ~RestoreLog() { setLogSink({}); }
    } restoreLog;
    manager(true);
    settle();
    {
        std::lock_guard lock(mutex);
        // Exactly one project, Alpha, was migrated.
        ASSERT_EQ(copyThreads.size(), 1);
        EXPECT_NE(copyThreads.first(), QThread::currentThread()) << "the old folders were copied on the GUI thread";
    }
    EXPECT_TRUE(QFileInfo::exists(QDir(root()).filePath(QStringLiteral("Alpha/metadata.json"))));
    EXPECT_EQ(names(), QStringList{QStringLiteral("Alpha")});
}

// Qt's file classes read a name that begins with ":" as a resource path, whatever folder it is
// joined to: such a name never becomes a project folder, and nothing lands outside the root.
TEST_F(ProjectManagerTest, NamesBeginningWithAColonNeverLeaveTheRoot)
{
    // A separate working folder that is checked at the end to be still empty.
    WorkingFolder working(temp.filePath(QStringLiteral("working")));
    // The old data root holds a project folder named ":Old", and Fine holds a file whose name
    // begins with a colon.
    writeText(oldRoot(QStringLiteral("data")) + QStringLiteral("/:Old/metadata.json"),
              QJsonDocument(metadataFor(QStringLiteral("/o.mov"), 1)).toJson());
    makeProjectFolder(oldRoot(QStringLiteral("data")), QStringLiteral("Fine"), metadataFor(QStringLiteral("/f.mov"), 2));
    writeText(oldRoot(QStringLiteral("data")) + QStringLiteral("/Fine/:notes"), "mine");
    makeProjectFolder(oldRoot(QStringLiteral("data")), QStringLiteral("More"), metadataFor(QStringLiteral("/m.mov"), 3));

    // Creation derives the default name.
    QString error;
    const auto created = manager().createProject(video(QStringLiteral(":Talk.mp4")), &error);
    ASSERT_TRUE(created) << error.toStdString();
    // The colon-led stem gives the default name, and the new folder sits directly in the root.
    EXPECT_EQ(created->name, ProjectNames::defaultProjectName());
    EXPECT_EQ(created->folderPath, QDir(root()).filePath(ProjectNames::defaultProjectName()));
    settle();

    // Rename is refused with a message that names the problem.
    const QString refusal = manager().renameProject(*created, QStringLiteral(":moved"));
    EXPECT_TRUE(refusal.contains(QStringLiteral("\":\""))) << refusal.toStdString();
    settle();
    EXPECT_EQ(names(), QStringList{ProjectNames::defaultProjectName()});
    // The refusal touches neither the list nor the transcript store.
    EXPECT_TRUE(store.calls().isEmpty());

    // Migration copies the others and leaves that folder behind.
    manager().checkForMigration();
    settle();
    EXPECT_TRUE(QFileInfo::exists(QDir(root()).filePath(QStringLiteral("Fine/metadata.json"))));
    // The colon-led file inside a copied project is copied along with it.
    EXPECT_EQ(readText(root() + QStringLiteral("/Fine/:notes")), QByteArray("mine"));
    EXPECT_TRUE(QFileInfo::exists(QDir(root()).filePath(QStringLiteral("More/metadata.json"))));

    // A folder of that name made by someone else is reported, not listed.
    writeText(root() + QStringLiteral("/:Outside/metadata.json"),
              QJsonDocument(metadataFor(QStringLiteral("/x.mov"), 4)).toJson());
    loadAndWait();
    EXPECT_EQ(names(), (QStringList{ProjectNames::defaultProjectName(), QStringLiteral("More"), QStringLiteral("Fine")}));
    ASSERT_EQ(manager().loadIssues().size(), 1);
    EXPECT_EQ(manager().loadIssues()[0].folderName, QStringLiteral(":Outside"));
    // It is reported with no set-aside path, so its file stays where it is.
    EXPECT_TRUE(manager().loadIssues()[0].setAsidePath.isEmpty());

    EXPECT_EQ(WorkingFolder::entries(), QStringList());
    // The root holds only the three project folders and ":Outside", sorted by name; ":Old" was
    // never copied.
    EXPECT_EQ(QDir(root()).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name),
              (QStringList{QStringLiteral(":Outside"), QStringLiteral("Fine"), QStringLiteral("More"),
                           ProjectNames::defaultProjectName()}));
}

// A metadata.json that was read but is not a JSON object is moved aside under a new name (its
// content kept, nothing overwritten) and the report says where; the other projects load. A file
// that cannot even be opened may be unreadable only for now: it is reported and left alone.
TEST_F(ProjectManagerTest, MalformedMetadataIsSetAsideAndReported)
{
    makeProjectFolder(root(), QStringLiteral("Good"), metadataFor(QStringLiteral("/g.mov"), 1));
    const QString broken = QDir(root()).filePath(QStringLiteral("Broken/metadata.json"));
    writeText(broken, "{not json");
    writeText(QDir(root()).filePath(QStringLiteral("Array/metadata.json")), "[1, 2]");
    const QString unopenable = QDir(root()).filePath(QStringLiteral("Unopenable/metadata.json"));
    QDir().mkpath(unopenable); // exists, but cannot be opened as a file
    // Files that already carry the names a set-aside could pick are never replaced.
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    QStringList earlier;
    for (qint64 second = now; second <= now + 3; ++second) {
        earlier.append(QStringLiteral("%1.unreadable.%2").arg(broken).arg(second));
        writeText(earlier.last(), "earlier");
    }

    loadAndWait();
    EXPECT_EQ(names(), QStringList{QStringLiteral("Good")});
    QMap<QString, ProjectManager::LoadIssue> issues;
    for (const auto& issue : manager().loadIssues())
        issues.insert(issue.folderName, issue);
    // QMap keys come back sorted, so this comparison does not depend on the order in which the
    // issues were found.
    ASSERT_EQ(issues.keys(), (QStringList{QStringLiteral("Array"), QStringLiteral("Broken"), QStringLiteral("Unopenable")}));

    const ProjectManager::LoadIssue& set = issues[QStringLiteral("Broken")];
    ASSERT_FALSE(set.setAsidePath.isEmpty());
    // The set-aside copy stays in the same folder and holds the original bytes, and the original
    // name is freed.
    EXPECT_EQ(QFileInfo(set.setAsidePath).path(), QFileInfo(broken).path());
    EXPECT_EQ(readText(set.setAsidePath), QByteArray("{not json"));
    EXPECT_FALSE(QFileInfo::exists(broken));
    // The message says where the file went.
    EXPECT_TRUE(set.message.contains(set.setAsidePath)) << set.message.toStdString();
    for (const QString& path : earlier)
        EXPECT_EQ(readText(path), QByteArray("earlier")) << path.toStdString();
    EXPECT_EQ(readText(issues[QStringLiteral("Array")].setAsidePath), QByteArray("[1, 2]"));

    // The unopenable entry is reported without being moved.
    EXPECT_TRUE(issues[QStringLiteral("Unopenable")].setAsidePath.isEmpty());
    EXPECT_TRUE(QFileInfo(unopenable).isDir());

    // The folders whose file was set aside are no longer projects; the one left alone is still reported.
    loadAndWait();
    EXPECT_EQ(names(), QStringList{QStringLiteral("Good")});
    ASSERT_EQ(manager().loadIssues().size(), 1);
    EXPECT_EQ(manager().loadIssues()[0].folderName, QStringLiteral("Unopenable"));
}
