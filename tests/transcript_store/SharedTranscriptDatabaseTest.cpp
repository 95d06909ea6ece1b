/*
 * Checks that a transcript store built from its shared dependencies reads and writes project
 * databases under whichever projects folder the folder manager reports at the moment, and drops
 * what it holds when that folder changes. The test builds a folder manager over a temporary home
 * and hands it, with the notification center, to sharedDependencies. It then fixes the clock and
 * documents folder and turns off background work. It writes under the default root, switches to a
 * custom folder and writes again, then resets to the default and reads the first text back.
 */
#include "TranscriptDatabaseFixture.h"

#include "platform/NotificationCenter.h"
#include "platform/SettingsStore.h"
#include "projects/ProjectDirectoryManager.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

using namespace zelvora;

// The store as the application builds it: project folders come from the projects folder
// manager, which follows the user's choice of projects folder and announces its changes.
class SharedTranscriptDatabaseTest : public zelvora::testing::TranscriptDatabaseFixture {
protected:
    // Fake home inside the fixture's temporary directory, so the default projects folder derived
    // from it lies there too.
    QString home() const { return QDir(m_tmp.path()).filePath(QStringLiteral("home")); }
    QString defaultRoot() const { return QDir(home()).filePath(QStringLiteral("Documents/Zelvora_Projects")); }

    SettingsStore defaults; // in memory
    NotificationCenter center;
};

TEST_F(SharedTranscriptDatabaseTest, FollowsTheProjectsFolderTheUserChose)
{
    ProjectDirectoryManager directories(QDir(home()).filePath(QStringLiteral("Documents")), home(), defaults, center,
                                        m_clock);
    // sharedDependencies ties the store's root to the folder manager and its change notices to the
    // center; the assignments below override only what this test needs fixed.
    auto deps = TranscriptDatabase::sharedDependencies(directories, center);
    deps.clock = m_clock;
    deps.documentsDirectory = m_documents;
    // Both off so no sweep or periodic maintenance runs against the folders between the steps
    // being checked.
    deps.runStartupTasks = false;
    deps.startMaintenanceTimer = false;
    m_db = std::make_unique<TranscriptDatabase>(deps);

    // The project folder has to exist first, because a write creates only the database and never
    // the project folder.
    ASSERT_TRUE(QDir().mkpath(QDir(defaultRoot()).filePath(QStringLiteral("Demo"))));
    ASSERT_TRUE(db().saveTranscriptSegments(QStringLiteral("Demo"), 1, segments({"default"})));
    EXPECT_TRUE(QFileInfo::exists(QDir(defaultRoot()).filePath(QStringLiteral("Demo/transcripts.db"))));
    EXPECT_EQ(texts(db().getTranscriptSegments(QStringLiteral("Demo"), 1)), QStringList{"default"});

    const QString custom = QDir(m_tmp.path()).filePath(QStringLiteral("elsewhere/MyProjects"));
    ASSERT_TRUE(directories.setCustomDirectory(QUrl::fromLocalFile(custom)));
    // Lets the store finish the work the folder change queued, so the next read sees the reset.
    db().waitForPendingWork();
    // Nothing cached under the old folder answers for the new one.
    EXPECT_TRUE(db().getTranscriptSegments(QStringLiteral("Demo"), 1).isEmpty());
    ASSERT_TRUE(QDir().mkpath(QDir(custom).filePath(QStringLiteral("Demo"))));
    ASSERT_TRUE(db().saveTranscriptSegments(QStringLiteral("Demo"), 1, segments({"custom"})));
    EXPECT_TRUE(QFileInfo::exists(QDir(custom).filePath(QStringLiteral("Demo/transcripts.db"))));
    EXPECT_EQ(texts(db().getTranscriptSegments(QStringLiteral("Demo"), 1)), QStringList{"custom"});

    directories.resetToDefaultDirectory();
    db().waitForPendingWork();
    // Switching back closes every connection opened under the custom folder, so the read below
    // reopens the default database and finds the first text.
    EXPECT_EQ(db().openConnectionCount(), 0u);
    EXPECT_EQ(texts(db().getTranscriptSegments(QStringLiteral("Demo"), 1)), QStringList{"default"});
    // The folder manager is a local that dies at the end of the test body, while m_db is a fixture
    // member that would outlive it.
    m_db.reset(); // before the folder manager it uses
}

} // namespace
