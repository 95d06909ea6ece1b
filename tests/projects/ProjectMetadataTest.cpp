#include "projects/ProjectMetadata.h"

#include "ProjectsTestSupport.h"

#include <QDir>
#include <QJsonArray>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace zelvora;
using namespace zelvora::testing;

class ProjectMetadataTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path() const { return dir.filePath(QStringLiteral("metadata.json")); }
};

TEST_F(ProjectMetadataTest, WritesAtomicallyAndReadsBack)
{
    const QJsonObject object{{QStringLiteral("videoPath"), QStringLiteral("/v/a.mov")},
                             {QStringLiteral("createdAt"), 1700000000}};
    QString error;
    ASSERT_TRUE(ProjectMetadata::write(path(), object, &error)) << error.toStdString();
    const auto read = ProjectMetadata::read(path());
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, object);
    // Only the file itself is left: no temporary beside it.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("metadata.json")});
    // An integer createdAt reads the same as the equal fractional number.
    EXPECT_DOUBLE_EQ(read->value(QStringLiteral("createdAt")).toDouble(), 1700000000.0);
}

TEST_F(ProjectMetadataTest, UpdateKeepsOtherKeys)
{
    writeText(path(), R"({"projectName":"Old","videoPath":"/v.mov","createdAt":1.5,"custom":[1,2]})");
    ASSERT_TRUE(ProjectMetadata::update(path(), {{QStringLiteral("projectName"), QStringLiteral("New")}}));
    const auto read = ProjectMetadata::read(path());
    ASSERT_TRUE(read);
    EXPECT_EQ(read->value(QStringLiteral("projectName")).toString(), QStringLiteral("New"));
    EXPECT_EQ(read->value(QStringLiteral("videoPath")).toString(), QStringLiteral("/v.mov"));
    EXPECT_EQ(read->value(QStringLiteral("custom")).toArray(), (QJsonArray{1, 2}));
}

TEST_F(ProjectMetadataTest, UnreadableFilesAreNeverOverwritten)
{
    for (const QByteArray& content : {QByteArray("{not json"), QByteArray("[1,2,3]")}) {
        writeText(path(), content);
        QString error;
        EXPECT_FALSE(ProjectMetadata::read(path(), &error));
        EXPECT_FALSE(error.isEmpty());
        EXPECT_FALSE(ProjectMetadata::update(path(), {{QStringLiteral("projectName"), QStringLiteral("X")}}, &error));
        EXPECT_EQ(readText(path()), content);
    }
}

TEST_F(ProjectMetadataTest, SetAsidePolicyKeepsTheBrokenFileAndWritesANewOne)
{
    writeText(path(), "{broken");
    QString asidePath;
    ASSERT_TRUE(ProjectMetadata::update(path(), {{QStringLiteral("videoPath"), QStringLiteral("/new.mov")}}, nullptr,
                                        ProjectMetadata::UnreadableFile::SetAside, &asidePath));
    EXPECT_TRUE(asidePath.startsWith(path() + QStringLiteral(".unreadable.")));
    EXPECT_EQ(readText(asidePath), QByteArray("{broken"));
    EXPECT_EQ(ProjectMetadata::read(path())->value(QStringLiteral("videoPath")).toString(), QStringLiteral("/new.mov"));
}

TEST_F(ProjectMetadataTest, UpdateOfMissingFileFailsWithoutCreatingIt)
{
    EXPECT_FALSE(ProjectMetadata::update(path(), {{QStringLiteral("selectedAudioTrack"), 1}}));
    EXPECT_FALSE(QFileInfo::exists(path()));
}
