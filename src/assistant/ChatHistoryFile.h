#pragma once

#include "assistant/Message.h"

namespace zelvora {

// "chat_history.json" in a project folder. Saving writes a temporary file and renames it into
// place, so a crash never leaves half a history. A file that cannot be read or decoded is set
// aside under a new name before anything else is written there.
class ChatHistoryFile {
public:
    static QString fileName() { return QStringLiteral("chat_history.json"); }

    struct LoadResult {
        enum class Outcome { loaded, missing, unreadable };
        Outcome outcome = Outcome::missing;
        QList<Message> messages;
        QString path;
        QString error;          // why the file could not be used
        QString setAsidePath;   // where an unreadable file now lives (empty when it could not be moved)
    };

    struct SaveResult {
        bool ok = false;
        QString path;
        QString error;
    };

    static LoadResult load(const QString& projectFolder);
    static SaveResult save(const QString& projectFolder, const QList<Message>& messages);
    // Writes already encoded data (for callers that encode off the GUI thread).
    static SaveResult saveData(const QString& projectFolder, const QByteArray& data);
};

} // namespace zelvora
