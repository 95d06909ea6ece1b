/*
 * Tests ProjectService on the temporary home folder built by ProjectServicesFixture. It covers
 * creating the projects root with mode 0755, moving folders without replacing anything at the
 * destination, setting the project name in metadata, and deleting one or all project folders.
 * Deletion is checked to reset the transcript store's connections for the project, to remove
 * database side files, to pause once on the fake clock, and to remove links without following
 * them. The last test blocks the service's file queue to show that operations run one at a time in
 * the order they were posted.
 */
#include "projects/ProjectService.h"

#include "ProjectServicesFixture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace zelvora;
using namespace zelvora::testing;

class ProjectServiceTest : public ProjectServicesFixture {
protected:
    // Path of a direct child of the projects root; nothing is created on disk.
    QString folder(const QString& name) const { return QDir(root()).filePath(name); }
};

TEST_F(ProjectServiceTest, CreatesAMissingRootWithMode0755)
{
    // The test starts with no root at all, so the service has to create it.
    ASSERT_TRUE(QDir(root()).removeRecursively());
    // A fixed umask of 022 makes the expected mode independent of the mask the test process
    // inherited; the old mask is restored right after the call.
    const mode_t old = ::umask(022);
    QString error;
    EXPECT_TRUE(service.createProjectDirectoryIfNeeded(&error)) << error.toStdString();
    ::umask(old);
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(root()).constData(), &info), 0);
    // The 07777 mask keeps the permission, setuid, setgid and sticky bits and drops the file-type
    // bits.
    EXPECT_EQ(info.st_mode & 07777, 0755u);
    // A second call on a root that already exists still succeeds.
    EXPECT_TRUE(service.createProjectDirectoryIfNeeded());
}

TEST_F(ProjectServiceTest, MoveNeverReplacesWhatIsAtTheDestination)
{
    makeProjectFolder(root(), QStringLiteral("A"), metadataFor(QStringLiteral("/a.mov"), 1));
    // Even an empty folder at the destination blocks the move.
    QDir().mkpath(folder(QStringLiteral("Empty")));
    QString error;
    EXPECT_FALSE(service.moveProjectFolder(folder(QStringLiteral("A")), folder(QStringLiteral("Empty")), &error));
    EXPECT_FALSE(error.isEmpty());
    // The source is left untouched after the refused move.
    EXPECT_TRUE(QFileInfo::exists(ProjectMetadata::pathInFolder(folder(QStringLiteral("A")))));

    // A source that does not exist fails as well.
    EXPECT_FALSE(service.moveProjectFolder(folder(QStringLiteral("Missing")), folder(QStringLiteral("B"))));

    ASSERT_TRUE(service.moveProjectFolder(folder(QStringLiteral("A")), folder(QStringLiteral("B"))));
    EXPECT_FALSE(QFileInfo::exists(folder(QStringLiteral("A"))));
    EXPECT_TRUE(QFileInfo::exists(ProjectMetadata::pathInFolder(folder(QStringLiteral("B")))));
}

TEST_F(ProjectServiceTest, UpdateMetadataSetsTheNameAndRefusesBrokenFiles)
{
    const QString path = ProjectMetadata::pathInFolder(folder(QStringLiteral("P")));
    // extra is a key the service knows nothing about, and it must survive the update.
    writeText(path, R"({"videoPath":"/v.mov","createdAt":5,"extra":"kept"})");
    ASSERT_TRUE(service.updateProjectMetadata(path, QStringLiteral("Renamed")));
    const auto object = ProjectMetadata::read(path);
    EXPECT_EQ(object->value(QStringLiteral("projectName")).toString(), QStringLiteral("Renamed"));
    EXPECT_EQ(object->value(QStringLiteral("extra")).toString(), QStringLiteral("kept"));

    // Broken metadata is refused and left on disk byte for byte as it was.
    writeText(path, "{oops");
    QString error;
    EXPECT_FALSE(service.updateProjectMetadata(path, QStringLiteral("X"), &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(readText(path), QByteArray("{oops"));
}

TEST_F(ProjectServiceTest, DeleteClosesConnectionsThenRemovesDatabaseFilesAndFolder)
{
    const QString project = makeProjectFolder(root(), QStringLiteral("Talk"), metadataFor(QStringLiteral("/t.mov"), 1));
    // WAL and SHM files beside the database, plus a chat file, must all go with the folder.
    for (const char* name : {"transcripts.db", "transcripts.db-wal", "transcripts.db-shm", "chat_history.json"})
        writeText(QDir(project).filePath(QString::fromLatin1(name)), "data");
    LogCapture log;
    ASSERT_TRUE(service.deleteProjectFolder(project));
    EXPECT_FALSE(QFileInfo::exists(project));
    // The store is asked to reset connections for the folder name Talk, and it receives no other
    // call.
    EXPECT_EQ(store.calls(), QStringList{QStringLiteral("resetConnections:Talk")});
    EXPECT_TRUE(log.contains(QStringLiteral("DEBUG: ✅ [FILE-SERVICE] Removed WAL file: ")));
    // The fake clock records a single pause of 0.2 seconds, so the test does not really wait.
    EXPECT_EQ(clock->sleeps(), std::vector<double>{0.2});

    // A folder that is already gone counts as deleted and touches no connection.
    ASSERT_TRUE(service.deleteProjectFolder(project));
    // Still a single call: the second delete never reached the store.
    EXPECT_EQ(store.calls().size(), 1);
}

TEST_F(ProjectServiceTest, DeletingALinkedProjectFolderRemovesOnlyTheLink)
{
    // The real folder lives outside the projects root, elsewhere under temp.
    const QString elsewhere = temp.filePath(QStringLiteral("elsewhere/Real"));
    writeText(QDir(elsewhere).filePath(QStringLiteral("keep.txt")), "precious");
    ASSERT_TRUE(QFile::link(elsewhere, folder(QStringLiteral("Linked"))));
    ASSERT_TRUE(service.deleteProjectFolder(folder(QStringLiteral("Linked"))));
    // isSymLink is false once the link itself is gone; the target's file is checked on the next
    // line.
    EXPECT_FALSE(QFileInfo(folder(QStringLiteral("Linked"))).isSymLink());
    EXPECT_EQ(readText(QDir(elsewhere).filePath(QStringLiteral("keep.txt"))), QByteArray("precious"));
}

// A link to a project folder is a project of the list: delete-all takes it as a single delete
// does, removing the link and never what it points at.
TEST_F(ProjectServiceTest, DeleteAllRemovesOnlyProjectFoldersAndLinksToThem)
{
    makeProjectFolder(root(), QStringLiteral("One"), metadataFor(QStringLiteral("/1.mov"), 1));
    makeProjectFolder(root(), QStringLiteral("Two"), metadataFor(QStringLiteral("/2.mov"), 2));
    // A loose file and a folder without metadata.json are not projects, so delete-all must leave
    // both of them.
    writeText(QDir(root()).filePath(QStringLiteral("notes.txt")), "mine");
    writeText(QDir(root()).filePath(QStringLiteral("Photos/cat.jpg")), "cat");
    const QString outside = temp.filePath(QStringLiteral("elsewhere/Linked"));
    // The linked project is a complete project folder with a database file, kept outside the root
    // and reached through a link named Linked inside the root.
    makeProjectFolder(QFileInfo(outside).path(), QStringLiteral("Linked"), metadataFor(QStringLiteral("/3.mov"), 3));
    writeText(QDir(outside).filePath(QStringLiteral("transcripts.db")), "db");
    ASSERT_TRUE(QFile::link(outside, folder(QStringLiteral("Linked"))));

    QStringList deleted;
    // deleted receives the names of the removed entries in no fixed order, hence the sort.
    ASSERT_TRUE(service.deleteAllProjectFolders(root(), &deleted));
    deleted.sort();
    EXPECT_EQ(deleted, (QStringList{QStringLiteral("Linked"), QStringLiteral("One"), QStringLiteral("Two")}));
    // System is included so that a leftover link, even a dangling one, would show up in the
    // listing.
    QStringList left = QDir(root()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
    left.sort();
    EXPECT_EQ(left, (QStringList{QStringLiteral("Photos"), QStringLiteral("notes.txt")}));
    EXPECT_TRUE(QFileInfo::exists(QDir(root()).filePath(QStringLiteral("Photos/cat.jpg"))));
    EXPECT_TRUE(QFileInfo::exists(ProjectMetadata::pathInFolder(outside)));
    EXPECT_EQ(readText(QDir(outside).filePath(QStringLiteral("transcripts.db"))), QByteArray("db"));
    // One pause for the whole batch, not one per project.
    EXPECT_EQ(clock->sleeps().size(), 1u);
}

TEST_F(ProjectServiceTest, OperationsRunOneAtATimeInSubmissionOrder)
{
    makeProjectFolder(root(), QStringLiteral("A"), metadataFor(QStringLiteral("/a.mov"), 1));
    std::promise<void> release;
    std::shared_future<void> gate = release.get_future().share();
    // The first queued item blocks until release is set, holding up everything queued after it.
    service.fileQueue().post([gate] { gate.wait(); });
    std::atomic<bool> moved{false};
    // The move runs on its own thread because it waits for its turn in the queue and would
    // otherwise block the test.
    std::thread mover([&] {
        moved = service.moveProjectFolder(folder(QStringLiteral("A")), folder(QStringLiteral("B")));
    });
    // 20 ms gives the mover time to post its work; if moves did not wait behind the gate, A would
    // already be gone.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(moved.load()); // still waiting behind the first work item
    EXPECT_TRUE(QFileInfo::exists(folder(QStringLiteral("A"))));
    release.set_value();
    mover.join();
    EXPECT_TRUE(moved.load());
    // Once the gate opens, later work on the moved folder succeeds.
    EXPECT_TRUE(service.updateProjectMetadata(ProjectMetadata::pathInFolder(folder(QStringLiteral("B"))),
                                              QStringLiteral("B")));
}
