#include "TranscriptDatabaseFixture.h"

#include "transcript_store/TranscriptStoreAccessAdapter.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

using namespace zelvora;

class TranscriptStoreAccessAdapterTest : public zelvora::testing::TranscriptDatabaseFixture {};

// The project services reach the real store through the adapter: a rename carries the rows
// along, a project's deletion and the clearing of all projects remove only database files, and
// the close leaves no connection open.
TEST_F(TranscriptStoreAccessAdapterTest, ProjectServicesReachTheStore)
{
    TranscriptStoreAccessAdapter access(db());
    makeProject(QStringLiteral("Old"));
    makeProject(QStringLiteral("Other"));
    ASSERT_TRUE(db().saveTranscriptSegments(QStringLiteral("Old"), 1, segments({"a"})));
    ASSERT_TRUE(db().saveTranscriptSegments(QStringLiteral("Other"), 1, segments({"b"})));
    writeFile(QDir(folder("Old")).filePath("metadata.json"), "{}");
    writeFile(QDir(folder("Other")).filePath("metadata.json"), "{}");

    access.checkpointAndCloseAllConnections();
    EXPECT_EQ(db().openConnectionCount(), 0u);

    access.resetConnections(QStringLiteral("Old"));
    ASSERT_TRUE(QDir().rename(folder("Old"), folder("New")));
    EXPECT_TRUE(access.updateProjectID(QStringLiteral("Old"), QStringLiteral("New")));
    EXPECT_EQ(texts(db().getTranscriptSegments(QStringLiteral("New"), 1)), QStringList{"a"});

    EXPECT_TRUE(access.deleteAllDatabaseFiles(QStringLiteral("New")));
    EXPECT_EQ(filesIn(folder("New")), QStringList{"metadata.json"});

    access.closeAllConnections();
    access.clearAllDatabaseFiles();
    EXPECT_EQ(filesIn(folder("Other")), QStringList{"metadata.json"});
    EXPECT_EQ(db().openConnectionCount(), 0u);
}

} // namespace
