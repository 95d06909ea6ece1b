/*
 * Tests a bookmark that records a path and an access scope as base64 text. It checks creating one,
 * resolving it back to the path, and being marked stale when another file has taken the path. It
 * also checks access attempts before and after the folder goes, refusal of bad paths and malformed
 * data, and the recorded scope. Each test works in its own temporary directory.
 */
#include "platform/SecurityBookmark.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using zelvora::SecurityBookmark;

TEST(SecurityBookmarkTest, ResolvesWhileThePathIsReachable)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath("My Projects");
    ASSERT_TRUE(QDir().mkpath(folder));
    QString error;
    // The trailing "/./" is gone from the resolved path, so create normalises the path before
    // recording it; the space in the folder name must survive too.
    const auto data = SecurityBookmark::create(folder + "/./", SecurityBookmark::Scope::ReadWrite, &error);
    ASSERT_TRUE(data) << error.toStdString();
    // Text-safe: the data survives being stored as a string.
    EXPECT_EQ(QByteArray::fromBase64(*data).toBase64(), *data);

    const auto resolution = SecurityBookmark::resolve(*data);
    EXPECT_TRUE(resolution.ok());
    EXPECT_EQ(resolution.path, folder);
    EXPECT_FALSE(resolution.stale);
    EXPECT_TRUE(SecurityBookmark::startAccessing(folder));

    // Once the folder is deleted, resolve fails with an empty path and an error naming the folder,
    // and startAccessing refuses.
    ASSERT_TRUE(QDir(folder).removeRecursively());
    const auto gone = SecurityBookmark::resolve(*data);
    EXPECT_FALSE(gone.ok());
    EXPECT_TRUE(gone.path.isEmpty());
    EXPECT_TRUE(gone.error.contains("My Projects"));
    EXPECT_FALSE(SecurityBookmark::startAccessing(folder));
}

TEST(SecurityBookmarkTest, StaleWhenAnotherFileTookThePath)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("movie.mp4");
    const QString other = dir.filePath("other.mp4");
    for (const QString& path : {file, other}) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // The bookmark is taken for the first file; that file is then deleted and a different file
    // renamed into its place.
    const auto data = SecurityBookmark::create(file);
    ASSERT_TRUE(data);
    ASSERT_TRUE(QFile::remove(file));
    ASSERT_TRUE(QFile::rename(other, file));
    // The path still resolves, but stale is set because the file now at the path is not the one
    // bookmarked.
    const auto resolution = SecurityBookmark::resolve(*data);
    EXPECT_TRUE(resolution.ok());
    EXPECT_TRUE(resolution.stale);
    EXPECT_EQ(resolution.path, file);
}

TEST(SecurityBookmarkTest, RefusesBadInput)
{
    QTemporaryDir dir;
    // An empty path, a relative path and a path that does not exist are each refused, and each
    // refusal carries a message.
    for (const QString& path : {QString(), QStringLiteral("relative/folder"), dir.filePath("missing")}) {
        QString error;
        EXPECT_FALSE(SecurityBookmark::create(path, SecurityBookmark::Scope::ReadWrite, &error)) << path.toStdString();
        EXPECT_FALSE(error.isEmpty());
    }
    // Empty data, text that is not base64, base64 of text that is not JSON, a relative path and a
    // wrong kind must all fail to resolve and report no scope.
    const QByteArray notBookmarks[] = {
        QByteArray(),
        QByteArray("%%% not base64"),
        QByteArray("aGVsbG8="), // "hello"
        QByteArray(R"({"kind":"zelvora-bookmark","version":1,"path":"relative"})").toBase64(),
        QByteArray(R"({"kind":"other","version":1,"path":"/tmp"})").toBase64(),
    };
    for (const QByteArray& data : notBookmarks) {
        const auto resolution = SecurityBookmark::resolve(data);
        EXPECT_FALSE(resolution.ok()) << data.toStdString();
        EXPECT_EQ(SecurityBookmark::scope(data), std::nullopt);
    }
}

TEST(SecurityBookmarkTest, RecordsItsScope)
{
    QTemporaryDir dir;
    EXPECT_EQ(SecurityBookmark::scope(*SecurityBookmark::create(dir.path(), SecurityBookmark::Scope::ReadOnly)),
              SecurityBookmark::Scope::ReadOnly);
    // Without a scope argument create records ReadWrite.
    EXPECT_EQ(SecurityBookmark::scope(*SecurityBookmark::create(dir.path())), SecurityBookmark::Scope::ReadWrite);
}
