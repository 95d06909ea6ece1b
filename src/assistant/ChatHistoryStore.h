#pragma once

#include "assistant/ChatHistoryFile.h"
#include "platform/SerialQueue.h"

#include <QSet>

#include <functional>

namespace zelvora {

// Reads and writes the projects' "chat_history.json" off the GUI thread: a long history takes
// time to encode and write, and to read and decode. Every save and load goes through one serial
// queue, so saves land in the order they were made, each with the project folder and messages it
// was given, and a load sees every save queued before it.
class ChatHistoryStore {
public:
    // The process's store. Its queue is drained as the application object goes, so a save made
    // just before quitting still lands.
    static ChatHistoryStore& shared();

    ChatHistoryStore();
    ~ChatHistoryStore();
    ChatHistoryStore(const ChatHistoryStore&) = delete;
    ChatHistoryStore& operator=(const ChatHistoryStore&) = delete;

    // Queues a save. `done`, when given, runs on the store's thread with the outcome. A folder
    // whose unreadable history could not be set aside is never written over.
    void save(const QString& projectFolder, QList<Message> messages,
              std::function<void(const ChatHistoryFile::SaveResult&)> done = {});
    // Queues a load after every save queued so far; `done` runs on the store's thread.
    void load(const QString& projectFolder, std::function<void(const ChatHistoryFile::LoadResult&)> done);
    // Waits until everything queued so far has run (never from the store's own thread).
    void drain();

private:
    SerialQueue m_queue;
    QSet<QString> m_protectedFolders; // confined to m_queue
};

} // namespace zelvora
