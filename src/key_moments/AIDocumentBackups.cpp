/*
 * Writes a text copy of a key-moments request or reply to disk and reports each outcome only
 * through log lines. save() takes the per-kind wording and name parts from textsFor() and first
 * tries the project's "AI Documents" folder. On any failure there it falls back to a per-kind
 * folder under the documents directory. write() makes the folder, picks a free name under a
 * process-wide mutex and writes through QSaveFile.
 */
#include "key_moments/AIDocumentBackups.h"

#include "key_moments/KeyMomentsLog.h"
#include "platform/Clock.h"
#include "platform/ProjectPath.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include <mutex>

namespace zelvora {

namespace {

struct KindTexts {
    QString start, success, projectFailure, fallbackFailure, projectInfix, fallbackFolder, fallbackInfix;
};

KindTexts textsFor(AIDocumentBackups::Kind kind)
{
    // Breakdown leaves the switch and takes the final return, which also answers any value outside
    // the enum.
    switch (kind) {
    case AIDocumentBackups::Kind::input:
        return {QStringLiteral("💾 Saving input transcript to file for verification"), QStringLiteral("✅ Saved input transcript to file: "),
                QStringLiteral("❌ Failed to save input transcript to project folder: "), QStringLiteral("❌ Failed to save input transcript to file: "),
                QStringLiteral("_input_track"), QStringLiteral("AIInputs"), QStringLiteral("_input_")};
    case AIDocumentBackups::Kind::response:
        return {QStringLiteral("💾 Saving AI response to file for backup"), QStringLiteral("✅ Saved AI response to file: "),
                QStringLiteral("❌ Failed to save AI response to project folder: "), QStringLiteral("❌ Failed to save AI response to file: "),
                QStringLiteral("_response_track"), QStringLiteral("AIResponses"), QStringLiteral("_response_")};
    case AIDocumentBackups::Kind::breakdown:
        break;
    }
    return {QStringLiteral("💾 Saving transcript breakdown to file"), QStringLiteral("✅ Saved transcript breakdown to file: "),
            QStringLiteral("❌ Failed to save transcript breakdown to project folder: "),
            QStringLiteral("❌ Failed to save transcript breakdown to file: "), QStringLiteral("_breakdown_track"),
            QStringLiteral("AIBreakdowns"), QStringLiteral("_breakdown_")};
}

// Choosing a free name and writing the file happen together, so two copies of the same second
// (parallel chunk requests) get two names.
std::mutex& writeMutex()
{
    // One mutex serves every instance and thread, built on first use.
    static std::mutex mutex;
    return mutex;
}

} // namespace

AIDocumentBackups::AIDocumentBackups(Dependencies dependencies)
    : m_deps(std::move(dependencies))
{
    if (!m_deps.clock)
        m_deps.clock = Clock::system();
}

QString AIDocumentBackups::stamp() const
{
    // Local time as four-digit year, month and day, an underscore, then hours, minutes and
    // seconds, so names sort by time.
    return m_deps.clock->now().toLocalTime().toString(QStringLiteral("yyyyMMdd_HHmmss"));
}

QString AIDocumentBackups::write(const QString& folder, bool insideProject, const QString& baseName, const QString& text,
                                 QString* error) const
{
    // Inside a project only the last folder is made: a project folder that went meanwhile (the
    // project was deleted) is not made again. The documents fallback may make its parents.
    const bool made = QFileInfo(folder).isDir()
                      || (insideProject ? QDir().mkdir(folder) : QDir().mkpath(folder));
    // error must point at a string; both callers pass one.
    if (!made) {
        *error = QStringLiteral("Could not create the folder ") + folder;
        return {};
    }
    std::lock_guard lock(writeMutex());
    QString path = QDir(folder).filePath(baseName + QStringLiteral(".txt"));
    // Suffixes start at 2: "x.txt", then "x_2.txt", "x_3.txt", and so on.
    for (int n = 2; QFileInfo::exists(path); ++n)
        path = QDir(folder).filePath(baseName + QStringLiteral("_%1.txt").arg(n));
    QSaveFile file(path);
    const QByteArray bytes = text.toUtf8();
    // Writes UTF-8 bytes. A short write counts as failure, and an uncommitted QSaveFile leaves no
    // file behind.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        *error = file.errorString();
        return {};
    }
    return path;
}

QString AIDocumentBackups::save(Kind kind, const QString& text, const QString& projectId, int audioTrack, const QString& serviceWord) const
{
    const KindTexts texts = textsFor(kind);
    kmInfo(texts.start);
    const QString track = QString::number(audioTrack);
    const QString projectFolder = m_deps.projectFolder ? m_deps.projectFolder(projectId) : QString();
    // A folder name that no longer exists on disk is treated like a missing project and goes
    // straight to the fallback.
    if (!projectFolder.isEmpty() && QFileInfo(projectFolder).isDir()) {
        QString error;
        const QString folder = QDir(projectFolder).filePath(QStringLiteral("AI Documents"));
        // Gives names like "claude_input_track2_<stamp>.txt".
        const QString path = write(folder, true, serviceWord + texts.projectInfix + track + QStringLiteral("_") + stamp(), text, &error);
        if (!path.isEmpty()) {
            kmInfo(texts.success + path);
            return path;
        }
        // After a failed project write, execution continues into the documents fallback.
        kmError(texts.projectFailure + error);
    } else {
        kmInfo(QStringLiteral("ℹ️ No matching project found for ID: ") + projectId + QStringLiteral(", falling back to documents directory"));
    }

    if (m_deps.documentsDirectory.isEmpty()) {
        kmPlain(QStringLiteral("❌ ❌ Could not access documents directory"));
        return {};
    }
    // Only the fallback puts the project id into a file name, so only it needs the id checked.
    if (!ProjectPath::isSafeComponent(projectId)) {
        kmError(texts.fallbackFailure + QStringLiteral("the project id cannot be part of a file name"));
        return {};
    }
    QString error;
    const QString folder = QDir(m_deps.documentsDirectory).filePath(texts.fallbackFolder);
    // Gives names like "openai_response_<id>_track0_<stamp>.txt" inside the kind's fallback
    // folder.
    const QString path = write(folder, false, serviceWord + texts.fallbackInfix + projectId + QStringLiteral("_track") + track + QStringLiteral("_") + stamp(),
                               text, &error);
    if (path.isEmpty())
        kmError(texts.fallbackFailure + error);
    else
        kmInfo(texts.success + path);
    return path;
}

} // namespace zelvora
