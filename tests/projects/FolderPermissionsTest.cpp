#include "projects/FolderPermissions.h"

#include "ProjectsTestSupport.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace zelvora;

namespace {

mode_t modeOf(const QString& path)
{
    struct stat info {};
    ::lstat(QFile::encodeName(path).constData(), &info);
    return info.st_mode & 07777;
}

} // namespace

TEST(FolderPermissionsTest, AddsOnlyTheOwnersRights)
{
    QTemporaryDir dir;
    const struct {
        mode_t before;
        mode_t after;
    } cases[] = {{0500, 0700}, {0000, 0700}, {0550, 0750}, {0705, 0705}, {0755, 0755}, {0700, 0700}};
    for (const auto& c : cases) {
        const QString folder = dir.filePath(QString::number(c.before, 8));
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), c.before), 0);
        EXPECT_TRUE(FolderPermissions::addOwnerAccess(folder));
        EXPECT_EQ(modeOf(folder), c.after) << std::oct << c.before;
    }
}

TEST(FolderPermissionsTest, RefusesWhatIsNotAFolder)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("file"));
    zelvora::testing::writeText(file, "x");
    ::chmod(QFile::encodeName(file).constData(), 0400);
    QString error;
    EXPECT_FALSE(FolderPermissions::addOwnerAccess(file, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(modeOf(file), 0400u);
    EXPECT_FALSE(FolderPermissions::addOwnerAccess(dir.filePath(QStringLiteral("missing"))));
}
