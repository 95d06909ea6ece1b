#pragma once

#include "platform/SerialQueue.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <optional>

namespace zelvora {

class Clock;
class ProjectDirectoryManager;
class TranscriptStoreAccess;

// File-system work on whole project folders. Every folder operation runs on the serial queue
// "com.zelvora.fileoperations", one at a time in submission order; the caller blocks until its work
// item has run (call them from a background thread, or from the queue itself, where they run
// inline). Each reports failure by returning false with the error text in `error`.
class ProjectService {
public:
    static ProjectService& shared();

    // Creates a missing projects root. `store` may be null: the database steps are then skipped.
    explicit ProjectService(ProjectDirectoryManager& directoryManager, TranscriptStoreAccess* store = nullptr,
                            std::shared_ptr<Clock> clock = nullptr);
    ~ProjectService();

    void setTranscriptStore(TranscriptStoreAccess* store) { m_store = store; }
    TranscriptStoreAccess* transcriptStore() const { return m_store; }
    ProjectDirectoryManager& directoryManager() const { return m_directoryManager; }
    SerialQueue& fileQueue() { return m_fileQueue; }

    // Synchronous on the calling thread; failures are only logged.
    void ensureProjectsDirectory();

    // Creates the projects root (mode 0755, less the umask) when it is missing.
    bool createProjectDirectoryIfNeeded(QString* error = nullptr);
    // Renames a project folder; never replaces anything that exists at `to`.
    bool moveProjectFolder(const QString& from, const QString& to, QString* error = nullptr);
    // Sets "projectName" in a metadata.json, keeping every other key. A file that cannot be read
    // or parsed is left untouched and the update fails.
    bool updateProjectMetadata(const QString& metadataPath, const QString& newName, QString* error = nullptr);
    // Renames a metadata.json that was read whole but is not a JSON object out of the way, under a
    // name not yet taken, so that its content is kept and the other projects still load. Gives the
    // new path. A file that can (now) be parsed, or that cannot be opened or read at all (which may
    // pass), is left as it is and none is given, with the reason in `error`.
    std::optional<QString> setAsideMalformedMetadata(const QString& metadataPath, QString* error = nullptr);
    // Closes the project's database connections, removes its database files, then the folder.
    // A folder that is already gone counts as deleted.
    bool deleteProjectFolder(const QString& folder, QString* error = nullptr);
    // Deletes every project folder (a folder holding metadata.json) directly inside `root`, and
    // nothing else: other files and folders in the root stay. The names deleted go to `deleted`.
    bool deleteAllProjectFolders(const QString& root, QStringList* deleted = nullptr, QString* error = nullptr);

private:
    void closeConnections(const QString& projectName);
    void removeDatabaseFiles(const QString& folder);
    bool removeFolder(const QString& folder, QString* error);

    ProjectDirectoryManager& m_directoryManager;
    std::atomic<TranscriptStoreAccess*> m_store;
    std::shared_ptr<Clock> m_clock;
    SerialQueue m_fileQueue{QStringLiteral("com.zelvora.fileoperations")};
};

} // namespace zelvora
