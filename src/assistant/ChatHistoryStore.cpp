/*
 * Runs history loads and saves as tasks on one serial queue. It also keeps the set of folders
 * whose unreadable history could not be moved aside. Each load updates that set and each later
 * save reads it, and both run on the queue's thread, so they need no lock.
 */
#include "assistant/ChatHistoryStore.h"

#include <QCoreApplication>

namespace zelvora {

namespace {

ChatHistoryStore* g_shared = nullptr;

void drainShared()
{
    if (g_shared)
        g_shared->drain();
}

} // namespace

ChatHistoryStore& ChatHistoryStore::shared()
{
    // A function-local static is initialised once even when several threads call at the same time.
    static ChatHistoryStore* instance = [] {
        // Kept to the end of the process: work still queued at exit must not meet a store that
        // is gone. The application's end drains it.
        g_shared = new ChatHistoryStore;
        // The drain at exit is registered only when an application object exists at the first
        // call.
        if (QCoreApplication::instance())
            qAddPostRoutine(drainShared);
        return g_shared;
    }();
    return *instance;
}

ChatHistoryStore::ChatHistoryStore()
    : m_queue(QStringLiteral("com.zelvora.chat-history"))
{
}

ChatHistoryStore::~ChatHistoryStore()
{
    m_queue.stop();
}

void ChatHistoryStore::save(const QString& projectFolder, QList<Message> messages,
                            std::function<void(const ChatHistoryFile::SaveResult&)> done)
{
    m_queue.post([this, projectFolder, messages = std::move(messages), done = std::move(done)] {
        ChatHistoryFile::SaveResult result;
        // A refused save reports only the bare file name as its path, with no write attempted.
        if (m_protectedFolders.contains(projectFolder)) {
            result.path = ChatHistoryFile::fileName();
            result.error = QStringLiteral("its unreadable history file could not be set aside");
        } else {
            result = ChatHistoryFile::save(projectFolder, messages);
        }
        if (done)
            done(result);
    });
}

void ChatHistoryStore::load(const QString& projectFolder, std::function<void(const ChatHistoryFile::LoadResult&)> done)
{
    m_queue.post([this, projectFolder, done = std::move(done)] {
        const ChatHistoryFile::LoadResult result = ChatHistoryFile::load(projectFolder);
        // A folder is protected only when its file was unreadable and the rename failed; a
        // successful load, a missing file or a completed set-aside lifts the protection.
        if (result.outcome == ChatHistoryFile::LoadResult::Outcome::unreadable && result.setAsidePath.isEmpty())
            m_protectedFolders.insert(projectFolder);
        else
            m_protectedFolders.remove(projectFolder);
        if (done)
            done(result);
    });
}

void ChatHistoryStore::drain()
{
    m_queue.drain();
}

} // namespace zelvora
