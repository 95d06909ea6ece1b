/*
 * Loads and saves a project's chat history file, with the codec handling the content. load reports
 * the file as missing, loaded or unreadable, and moves an unreadable one to a new dated name so
 * that a later save does not overwrite it. Saving goes through QSaveFile, which writes to a
 * temporary file and replaces the target only on commit.
 */
#include "assistant/ChatHistoryFile.h"

#include "assistant/ChatHistoryCodec.h"
#include "platform/ProjectPath.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace zelvora {

namespace {

// Moves the file to chat_history.unreadable-<UTC time>.json in the same folder, adding -2, -3 and
// so on while a name is taken; returns an empty string when the rename fails.
QString setAside(const QString& path)
{
    const QFileInfo info(path);
    const QString stem = info.absolutePath() + QStringLiteral("/chat_history.unreadable-")
                         + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString target = stem + QStringLiteral(".json");
    for (int n = 2; QFileInfo::exists(target); ++n)
        target = stem + QStringLiteral("-%1.json").arg(n);
    return QFile::rename(path, target) ? target : QString();
}

} // namespace

ChatHistoryFile::LoadResult ChatHistoryFile::load(const QString& projectFolder)
{
    LoadResult result;
    result.path = ProjectPath::entry(projectFolder, fileName());
    // No folder, or no path for it, counts as missing rather than as an error.
    if (projectFolder.isEmpty() || result.path.isEmpty()) {
        result.outcome = LoadResult::Outcome::missing;
        return result;
    }
    QFile file(result.path);
    if (!file.exists()) {
        result.outcome = LoadResult::Outcome::missing;
        return result;
    }
    // Preset to unreadable so that both an open failure and a decode failure fall through to the
    // set-aside step.
    result.outcome = LoadResult::Outcome::unreadable;
    if (!file.open(QIODevice::ReadOnly)) {
        result.error = file.errorString();
    } else {
        const QByteArray data = file.readAll();
        file.close();
        QString why;
        if (std::optional<QList<Message>> messages = ChatHistoryCodec::decode(data, &why)) {
            result.outcome = LoadResult::Outcome::loaded;
            result.messages = std::move(*messages);
            return result;
        }
        result.error = why;
    }
    result.setAsidePath = setAside(result.path);
    return result;
}

ChatHistoryFile::SaveResult ChatHistoryFile::save(const QString& projectFolder, const QList<Message>& messages)
{
    return saveData(projectFolder, ChatHistoryCodec::encode(messages));
}

ChatHistoryFile::SaveResult ChatHistoryFile::saveData(const QString& projectFolder, const QByteArray& data)
{
    SaveResult result;
    result.path = projectFolder.isEmpty() ? QString() : ProjectPath::entry(projectFolder, fileName());
    if (result.path.isEmpty()) {
        result.error = QStringLiteral("no project folder");
        return result;
    }
    QSaveFile file(result.path);
    if (!file.open(QIODevice::WriteOnly)) {
        result.error = file.errorString();
        return result;
    }
    // A short write cancels the save file, so the existing history stays as it was.
    if (file.write(data) != data.size()) {
        result.error = file.errorString();
        file.cancelWriting();
        return result;
    }
    if (!file.commit()) {
        result.error = file.errorString();
        return result;
    }
    result.ok = true;
    return result;
}

} // namespace zelvora
