/*
 * Helpers shared by the project tests. They provide a transcript store that records calls, plain
 * byte read and write helpers, builders for project folders and their metadata, and a maker of
 * small test videos that runs the ffmpeg command-line tool. writeText creates missing parent
 * folders, so callers can write deep paths into a fresh temporary folder. makeProjectFolder builds
 * on writeText to produce a folder holding a metadata.json at the path ProjectMetadata uses.
 */
#pragma once

#include "support/LogCapture.h"
#include "support/WaitUntil.h"
#include "projects/ProjectMetadata.h"
#include "projects/TranscriptStoreAccess.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>

#include <functional>
#include <mutex>

namespace zelvora::testing {

// Records every call the project services make on the transcript store.
class RecordingTranscriptStore final : public TranscriptStoreAccess {
public:
    // Each override only appends its name, plus any argument, to the call list; nothing on disk is
    // touched.
    void checkpointAndCloseAllConnections() override { record(QStringLiteral("checkpointAndCloseAllConnections")); }
    void closeAllConnections() override { record(QStringLiteral("closeAllConnections")); }
    void resetConnections(const QString& id) override { record(QStringLiteral("resetConnections:") + id); }
    // Deletion records the call and then reports success every time.
    bool deleteAllDatabaseFiles(const QString& id) override
    {
        record(QStringLiteral("deleteAllDatabaseFiles:") + id);
        return true;
    }
    void clearAllDatabaseFiles() override { record(QStringLiteral("clearAllDatabaseFiles")); }
    bool updateProjectID(const QString& from, const QString& to) override
    {
        record(QStringLiteral("updateProjectID:%1>%2").arg(from, to));
        // Returns updateResult, which a test can set to false to make the ID update report
        // failure.
        return updateResult;
    }

    QStringList calls() const
    {
        // Returns a copy taken under the lock, so a test thread can read the list while other
        // threads record into it.
        std::lock_guard lock(m_mutex);
        return m_calls;
    }
    bool updateResult = true;

private:
    void record(const QString& call)
    {
        // The same mutex that calls() takes, so recording and reading from different threads do
        // not race.
        std::lock_guard lock(m_mutex);
        m_calls.append(call);
    }
    // mutable so that the const calls() can still lock it.
    mutable std::mutex m_mutex;
    QStringList m_calls;
};

inline bool writeText(const QString& path, const QByteArray& bytes)
{
    // Parent folders are made first; the result of mkpath is ignored, and the open below fails if
    // they could not be made.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    // True only if the file opened and every byte was written.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

inline QByteArray readText(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened reads as an empty array, the same as an empty file.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A project folder with a metadata.json holding the given object.
inline QString makeProjectFolder(const QString& root, const QString& name, const QJsonObject& metadata)
{
    const QString folder = QDir(root).filePath(name);
    // The metadata path comes from ProjectMetadata::pathInFolder, so the helper and the code under
    // test agree on where the file lives.
    writeText(ProjectMetadata::pathInFolder(folder), QJsonDocument(metadata).toJson());
    return folder;
}

inline QJsonObject metadataFor(const QString& video, double createdAt)
{
    // projectName is a fixed placeholder; tests tell projects apart by video path and createdAt.
    return QJsonObject{{QStringLiteral("projectName"), QStringLiteral("x")},
                       {QStringLiteral("videoPath"), video},
                       {QStringLiteral("createdAt"), createdAt}};
}

// A small video made with the ffmpeg tool: 2 s of test picture with the given number of audio tracks.
inline bool makeVideo(const QString& path, int audioTracks = 1, double seconds = 2.0)
{
    // Input 0 is a synthetic test picture of the given length; -y overwrites any existing output
    // file.
    QStringList args{QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                     QStringLiteral("-y"), QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                     QStringLiteral("testsrc=duration=%1:size=64x48:rate=10").arg(seconds)};
    for (int i = 0; i < audioTracks; ++i) {
        // Each audio track is a separate sine input at 300 Hz, 500 Hz, 700 Hz and so on, so the
        // tracks differ from one another.
        args << QStringLiteral("-f") << QStringLiteral("lavfi") << QStringLiteral("-i")
             << QStringLiteral("sine=frequency=%1:duration=%2").arg(300 + 200 * i).arg(seconds);
    }
    // Maps inputs 0 through audioTracks, the picture and every sine, into the output as separate
    // streams; the <= is what includes the last audio input.
    for (int i = 0; i <= audioTracks; ++i)
        args << QStringLiteral("-map") << QStringLiteral("%1").arg(i);
    args << QStringLiteral("-c:v") << QStringLiteral("mpeg4") << QStringLiteral("-c:a") << QStringLiteral("aac")
         << path;
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), args);
    // Waits up to 30 s. A tool that never starts, a timeout, a crash or a nonzero exit code all
    // return false.
    return ffmpeg.waitForFinished(30000) && ffmpeg.exitStatus() == QProcess::NormalExit && ffmpeg.exitCode() == 0;
}

} // namespace zelvora::testing
