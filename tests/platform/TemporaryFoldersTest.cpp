/*
 * Tests that TemporaryFolders builds its temporary-folder template from this process's id, and
 * that removeLeftovers deletes only the real folders named for a process that has ended. The
 * helpers supply a reaped process id and folders that each hold a small file, so removal must take
 * out contents too.
 */
#include "platform/TemporaryFolders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <unistd.h>

using namespace zelvora;

namespace {

// The id of a process that has ended and been reaped.
qint64 goneProcessId()
{
    QProcess process;
    process.start(QStringLiteral("true"), {});
    process.waitForStarted();
    // The id is read while the process runs, because QProcess reports 0 once it has finished;
    // waitForFinished then reaps it.
    const qint64 pid = process.processId();
    process.waitForFinished();
    return pid;
}

QString makeFolder(const QString& root, const QString& name)
{
    const QString path = QDir(root).filePath(name);
    QDir().mkpath(path);
    // The file inside makes removal non-trivial, and the kept checks look for it.
    QFile file(QDir(path).filePath(QStringLiteral("audio.wav")));
    file.open(QIODevice::WriteOnly);
    file.write("RIFF");
    return path;
}

} // namespace

TEST(TemporaryFoldersTest, TheTemplateNamesThisProcess)
{
    const QString expected = QDir(QDir::tempPath()).filePath(
        QStringLiteral("Zelvora-%1-XXXXXX").arg(QCoreApplication::applicationPid()));
    EXPECT_EQ(TemporaryFolders::folderTemplate(), expected);
    // QTemporaryDir fills in the XXXXXX, which shows the template works as a real pattern.
    QTemporaryDir made(TemporaryFolders::folderTemplate());
    ASSERT_TRUE(made.isValid());
    EXPECT_TRUE(QFileInfo(made.path()).fileName().startsWith(QStringLiteral("Zelvora-%1-").arg(QCoreApplication::applicationPid())));
}

// Only the folders of a process that is gone go; those of a running process (this one, its
// parent) and everything that is not such a folder stay.
TEST(TemporaryFoldersTest, AStartRemovesOnlyTheFoldersOfProcessesThatAreGone)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const qint64 gone = goneProcessId();
    ASSERT_GT(gone, 0);
    const QString goneFolder = makeFolder(root.path(), QStringLiteral("Zelvora-%1-aB3dE9").arg(gone));
    // The target sits outside the naming pattern; the test later checks that removing the link did
    // not reach into it.
    const QString goneLinkTarget = makeFolder(root.path(), QStringLiteral("kept target"));

    struct Kept {
        const char* what;
        QString name;
    };
    // Each name breaks the pattern in one way: a live id, no id, another prefix, or a trailing
    // suffix.
    const QList<Kept> kept = {
        {"this process", QStringLiteral("Zelvora-%1-aB3dE9").arg(QCoreApplication::applicationPid())},
        {"a running process", QStringLiteral("Zelvora-%1-Qw12Er").arg(qint64(::getppid()))},
        {"an earlier build's folder", QStringLiteral("Zelvora-aB3dE9")},
        {"another program", QStringLiteral("Other-%1-aB3dE9").arg(gone)},
        {"a longer name", QStringLiteral("Zelvora-%1-aB3dE9-mine").arg(gone)},
    };
    for (const Kept& k : kept)
        makeFolder(root.path(), k.name);
    // The symlink and the plain file both carry the gone id, yet only real directories may go.
    const QString link = QDir(root.path()).filePath(QStringLiteral("Zelvora-%1-LnK000").arg(gone));
    ASSERT_TRUE(QFile::link(goneLinkTarget, link));
    const QString file = QDir(root.path()).filePath(QStringLiteral("Zelvora-%1-FiLe00").arg(gone));
    QFile(file).open(QIODevice::WriteOnly);

    const QStringList removed = TemporaryFolders::removeLeftovers(root.path());
    // The returned list must name exactly the removed folder and nothing else.
    EXPECT_EQ(removed, QStringList{goneFolder});
    EXPECT_FALSE(QFileInfo::exists(goneFolder));
    for (const Kept& k : kept)
        EXPECT_TRUE(QFileInfo::exists(QDir(root.path()).filePath(k.name + QStringLiteral("/audio.wav")))) << k.what;
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(QDir(goneLinkTarget).filePath(QStringLiteral("audio.wav"))));
    EXPECT_TRUE(QFileInfo(file).isFile());
}
