/*
 * Tests ProjectMetadata's read, write and update of a metadata.json file, each test in a fresh
 * temporary folder. Writes are checked to leave no temporary file beside the target. Update is
 * checked to merge keys into the object already on disk. Read is checked to sort failures into
 * malformed content and files that cannot be opened. Update refuses an unreadable file unless the
 * SetAside policy is given, in which case the broken bytes are kept at a side path and a new file
 * is written; a missing file is never created.
 */
#include "projects/ProjectMetadata.h"

#include "ProjectsTestSupport.h"

#include <QDir>
#include <QJsonArray>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

using namespace zelvora;
using namespace zelvora::testing;

// Each test gets its own QTemporaryDir, which is removed with the fixture, so files never carry
// over between tests.
class ProjectMetadataTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // Metadata path inside the temporary folder; no file exists there until a test writes one.
    QString path() const { return dir.filePath(QStringLiteral("metadata.json")); }
};

TEST_F(ProjectMetadataTest, WritesAtomicallyAndReadsBack)
{
    // createdAt is an integer here, so the equality check below also covers how numbers survive
    // the round trip.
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
    // The file starts with keys that update is not given, one of them an array, so the test can
    // show that update merges into the object rather than replacing it.
    writeText(path(), R"({"projectName":"Old","videoPath":"/v.mov","createdAt":1.5,"custom":[1,2]})");
    // Only projectName is passed; videoPath, createdAt and custom must all still be there after
    // the write.
    ASSERT_TRUE(ProjectMetadata::update(path(), {{QStringLiteral("projectName"), QStringLiteral("New")}}));
    const auto read = ProjectMetadata::read(path());
    ASSERT_TRUE(read);
    EXPECT_EQ(read->value(QStringLiteral("projectName")).toString(), QStringLiteral("New"));
    EXPECT_EQ(read->value(QStringLiteral("videoPath")).toString(), QStringLiteral("/v.mov"));
    EXPECT_EQ(read->value(QStringLiteral("custom")).toArray(), (QJsonArray{1, 2}));
}

TEST_F(ProjectMetadataTest, UnreadableFilesAreNeverOverwritten)
{
    // Two kinds of unreadable file: text that is not JSON at all, and valid JSON whose top level
    // is an array rather than an object.
    for (const QByteArray& content : {QByteArray("{not json"), QByteArray("[1,2,3]")}) {
        writeText(path(), content);
        QString error;
        EXPECT_FALSE(ProjectMetadata::read(path(), &error));
        EXPECT_FALSE(error.isEmpty());
        // Under the default policy update must fail, and the bytes on disk must stay exactly as
        // they were written.
        EXPECT_FALSE(ProjectMetadata::update(path(), {{QStringLiteral("projectName"), QStringLiteral("X")}}, &error));
        EXPECT_EQ(readText(path()), content);
    }
}

TEST_F(ProjectMetadataTest, SetAsidePolicyKeepsTheBrokenFileAndWritesANewOne)
{
    writeText(path(), "{broken");
    QString asidePath;
    // No error text is wanted here (nullptr). SetAside makes update keep the unreadable file under
    // another name and write a fresh object in its place.
    ASSERT_TRUE(ProjectMetadata::update(path(), {{QStringLiteral("videoPath"), QStringLiteral("/new.mov")}}, nullptr,
                                        ProjectMetadata::UnreadableFile::SetAside, &asidePath));
    // The side path is the metadata path followed by .unreadable. and more, so it sits in the same
    // folder as the original.
    EXPECT_TRUE(asidePath.startsWith(path() + QStringLiteral(".unreadable.")));
    EXPECT_EQ(readText(asidePath), QByteArray("{broken"));
    EXPECT_EQ(ProjectMetadata::read(path())->value(QStringLiteral("videoPath")).toString(), QStringLiteral("/new.mov"));
}

// A file read whole that is not a JSON object is malformed (and may be set aside); one that cannot
// be opened is only unreadable for now (and is left alone).
TEST_F(ProjectMetadataTest, ReadTellsMalformedFromUnopenable)
{
    using Failure = ProjectMetadata::ReadFailure;
    // Each case builds its file with make and names the failure that read must report; None means
    // read returns an object.
    const struct {
        const char* what;
        std::function<void(const QString&)> make;
        Failure expected;
    } cases[] = {
        {"object", [](const QString& p) { writeText(p, "{}"); }, Failure::None},
        {"not json", [](const QString& p) { writeText(p, "{not json"); }, Failure::Malformed},
        {"array", [](const QString& p) { writeText(p, "[1]"); }, Failure::Malformed},
        {"empty", [](const QString& p) { writeText(p, ""); }, Failure::Malformed},
        {"missing", [](const QString&) {}, Failure::CannotRead},
        {"a folder", [](const QString& p) { QDir().mkpath(p); }, Failure::CannotRead},
    };
    // n numbers the cases so each one gets its own subfolder, case1, case2 and so on, and no case
    // sees another case's file.
    int n = 0;
    for (const auto& c : cases) {
        const QString file = dir.filePath(QStringLiteral("case%1/metadata.json").arg(++n));
        QDir().mkpath(QFileInfo(file).path());
        c.make(file);
        // failure starts as CannotRead, so the None case proves that read writes None on success
        // rather than leaving the value untouched.
        Failure failure = Failure::CannotRead;
        QString error;
        EXPECT_EQ(ProjectMetadata::read(file, &error, &failure).has_value(), c.expected == Failure::None) << c.what;
        EXPECT_EQ(failure, c.expected) << c.what;
        // Error text is present exactly when read fails.
        EXPECT_EQ(error.isEmpty(), c.expected == Failure::None) << c.what;
    }
}

TEST_F(ProjectMetadataTest, UpdateOfMissingFileFailsWithoutCreatingIt)
{
    // Update needs an existing object to merge into; with no file it fails, and it must not create
    // one.
    EXPECT_FALSE(ProjectMetadata::update(path(), {{QStringLiteral("selectedAudioTrack"), 1}}));
    EXPECT_FALSE(QFileInfo::exists(path()));
}
