#include "platform/ProjectPath.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

using zelvora::ProjectPath;

// Every project folder is the root with exactly one more component: names that Qt's file classes
// would read as a resource (":…") or as an absolute path are refused, and the others are joined as
// plain text, so the result never leaves the root.
TEST(ProjectPathTest, FolderIsTheRootPlusOneSafeComponent)
{
    const QString root = QStringLiteral("/data/Zelvora_Projects");
    const struct {
        QString id;
        QString expected; // empty: refused
    } cases[] = {
        {QStringLiteral("Interview"), root + QStringLiteral("/Interview")},
        {QStringLiteral(" demo"), root + QStringLiteral("/ demo")},
        {QStringLiteral("Talk: take 2"), root + QStringLiteral("/Talk: take 2")},
        {QStringLiteral("qrc:x"), root + QStringLiteral("/qrc:x")},
        {QStringLiteral("assets:x"), root + QStringLiteral("/assets:x")},
        {QStringLiteral("~x"), root + QStringLiteral("/~x")},
        {QStringLiteral(":x"), QString()},
        {QStringLiteral(":/etc"), QString()},
        {QStringLiteral(":"), QString()},
        {QString(), QString()},
        {QStringLiteral("."), QString()},
        {QStringLiteral(".."), QString()},
        {QStringLiteral(".hidden"), QString()},
        {QStringLiteral("a/b"), QString()},
        {QStringLiteral("/abs"), QString()},
        {QStringLiteral("nul") + QChar(u'\0'), QString()},
    };
    for (const auto& c : cases) {
        const QString folder = ProjectPath::folder(root, c.id);
        EXPECT_EQ(folder, c.expected) << c.id.toStdString();
        EXPECT_EQ(ProjectPath::isSafeComponent(c.id), !c.expected.isEmpty()) << c.id.toStdString();
        EXPECT_EQ(ProjectPath::componentProblem(c.id).isEmpty(), !c.expected.isEmpty()) << c.id.toStdString();
        if (!folder.isEmpty()) {
            EXPECT_EQ(QFileInfo(folder).path(), root) << c.id.toStdString();
        }
    }
    EXPECT_EQ(ProjectPath::folder(QStringLiteral("/data/"), QStringLiteral("P")), QStringLiteral("/data/P"));
    EXPECT_EQ(ProjectPath::folder(QString(), QStringLiteral("P")), QString());
    EXPECT_TRUE(ProjectPath::componentProblem(QStringLiteral(":moved")).contains(QLatin1Char(':')));
}

// Names found in a folder listing (hidden ones and ":…" included) stay inside that folder, where
// QDir::filePath would give ":x" back unchanged.
TEST(ProjectPathTest, EntryStaysInsideItsFolder)
{
    const QString folder = QStringLiteral("/data/P");
    ASSERT_EQ(QDir(folder).filePath(QStringLiteral(":x")), QStringLiteral(":x")); // what it guards against
    EXPECT_EQ(ProjectPath::entry(folder, QStringLiteral(":x")), QStringLiteral("/data/P/:x"));
    EXPECT_EQ(ProjectPath::entry(folder, QStringLiteral(".DS_Store")), QStringLiteral("/data/P/.DS_Store"));
    EXPECT_EQ(ProjectPath::entry(folder, QStringLiteral("transcripts.db")), QStringLiteral("/data/P/transcripts.db"));
    for (const QString& bad : {QString(), QStringLiteral("."), QStringLiteral(".."), QStringLiteral("a/b")})
        EXPECT_EQ(ProjectPath::entry(folder, bad), QString()) << bad.toStdString();
}
