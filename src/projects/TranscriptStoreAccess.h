#pragma once

#include <QString>

namespace zelvora {

// What the project services need from the transcript store. The store implements it and the
// composition root hands it to ProjectManager and ProjectService; a service given none skips
// these steps (and logs that it did).
//
// A project id is the name of the project's folder under the projects root.
class TranscriptStoreAccess {
public:
    virtual ~TranscriptStoreAccess() = default;

    // Checkpoints and closes every open connection of every project, and empties the store's
    // connection map and caches. Blocks until done; never call it from the database queue.
    virtual void checkpointAndCloseAllConnections() = 0;

    // Closes every pooled connection. May return before the closing has run.
    virtual void closeAllConnections() = 0;

    // Closes the pooled connections of one project's database file. Deletes nothing.
    virtual void resetConnections(const QString& projectId) = 0;

    // Removes one project's database files (the database with its -wal and -shm files) from its
    // folder. True on success or when there is nothing to remove.
    virtual bool deleteAllDatabaseFiles(const QString& projectId) = 0;

    // Removes the database files of every project.
    virtual void clearAllDatabaseFiles() = 0;

    // After a project folder was renamed from oldProjectId to newProjectId: moves any database
    // files still left in the old folder and rewrites the project_id of the project's rows, in one
    // transaction. False when that failed (the rename itself stands).
    virtual bool updateProjectID(const QString& oldProjectId, const QString& newProjectId) = 0;
};

} // namespace zelvora
