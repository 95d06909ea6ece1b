#include "TranscriptDatabaseFixture.h"
#include "support/WorkingFolder.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

using namespace zelvora;
using zelvora::testing::WorkingFolder;

// Qt reads ":escape" as a resource path, whatever folder it is joined to. The store refuses such an
// id before it builds a path, with the folders given by the composition root and with its own.
class ColonProjectIdTest : public zelvora::testing::TranscriptDatabaseFixture,
                           public ::testing::WithParamInterface<bool> {
protected:
    TranscriptDatabase& store()
    {
        if (!m_db) {
            TranscriptDatabase::Dependencies deps = dependencies();
            if (!GetParam())
                deps.projectDirectory = nullptr; // the store joins root and id itself
            m_db = std::make_unique<TranscriptDatabase>(std::move(deps));
        }
        return *m_db;
    }
};

TEST_P(ColonProjectIdTest, IsRefusedAndNothingIsWrittenOutsideTheRoot)
{
    WorkingFolder working(QDir(m_tmp.path()).filePath(QStringLiteral("working")));
    makeProject(QStringLiteral("Real"));
    ASSERT_TRUE(store().saveTranscriptSegments(QStringLiteral("Real"), 1, segments({"kept"})));

    for (const QString& id : {QStringLiteral(":escape"), QStringLiteral(":/escape")}) {
        SCOPED_TRACE(id.toStdString());
        EXPECT_FALSE(store().saveTranscriptSegments(id, 1, segments({"lost"})));
        EXPECT_FALSE(store().saveFullTranscript(id, 1, QStringLiteral("lost")));
        EXPECT_FALSE(store().saveKeyMoment(id, 1, QStringLiteral("Intro"), 0.0, 1.0, QStringLiteral("lost"), std::nullopt));
        EXPECT_TRUE(store().getTranscriptSegments(id, 1).isEmpty());
        EXPECT_FALSE(store().updateProjectID(QStringLiteral("Real"), id));
        EXPECT_TRUE(store().databasePath(id).isEmpty());
    }
    EXPECT_EQ(texts(store().getTranscriptSegments(QStringLiteral("Real"), 1)), QStringList{"kept"});
    EXPECT_EQ(WorkingFolder::entries(), QStringList());
    EXPECT_EQ(filesIn(m_root), QStringList{"Real"});
}

INSTANTIATE_TEST_SUITE_P(Folders, ColonProjectIdTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("GivenFolders") : std::string("OwnFolders");
                         });

// A file whose name begins with ":" inside a project folder moves with the project, never into the
// working folder.
class ColonFileNameTest : public zelvora::testing::TranscriptDatabaseFixture {};

TEST_F(ColonFileNameTest, MovesWithItsProject)
{
    WorkingFolder working(QDir(m_tmp.path()).filePath(QStringLiteral("working")));
    makeProject(QStringLiteral("Old"));
    ASSERT_TRUE(db().saveTranscriptSegments(QStringLiteral("Old"), 1, segments({"a"})));
    writeFile(folder("Old") + QStringLiteral("/:notes"), "mine");

    EXPECT_TRUE(db().updateProjectID(QStringLiteral("Old"), QStringLiteral("New")));
    EXPECT_EQ(readFile(folder("New") + QStringLiteral("/:notes")), QByteArray("mine"));
    EXPECT_FALSE(QFileInfo::exists(folder("Old")));
    EXPECT_EQ(WorkingFolder::entries(), QStringList());
}

} // namespace
