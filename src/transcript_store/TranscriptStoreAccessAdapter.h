#pragma once

#include "projects/TranscriptStoreAccess.h"

namespace zelvora {

class TranscriptDatabase;

// Gives the project services (ProjectManager, ProjectService) what they need of the transcript
// store: closing connections and deleting, clearing or moving database files.
class TranscriptStoreAccessAdapter final : public TranscriptStoreAccess {
public:
    explicit TranscriptStoreAccessAdapter(TranscriptDatabase& database);

    void checkpointAndCloseAllConnections() override;
    void closeAllConnections() override;
    void resetConnections(const QString& projectId) override;
    bool deleteAllDatabaseFiles(const QString& projectId) override;
    void clearAllDatabaseFiles() override;
    bool updateProjectID(const QString& oldProjectId, const QString& newProjectId) override;

private:
    TranscriptDatabase& m_database;
};

} // namespace zelvora
