#pragma once

#include "projects/TranscriptStoreAccess.h"

#include <functional>

namespace zelvora {

class TranscriptDatabase;

// Gives the project services (ProjectManager, ProjectService) what they need of the transcript
// store: closing connections and deleting, clearing or moving database files. The store is looked
// up at each call, so wiring the adapter does not create the shared store before start-up does.
class TranscriptStoreAccessAdapter final : public TranscriptStoreAccess {
public:
    using DatabaseLookup = std::function<TranscriptDatabase&()>;

    explicit TranscriptStoreAccessAdapter(TranscriptDatabase& database);
    explicit TranscriptStoreAccessAdapter(DatabaseLookup lookup);

    void checkpointAndCloseAllConnections() override;
    void closeAllConnections() override;
    void resetConnections(const QString& projectId) override;
    bool deleteAllDatabaseFiles(const QString& projectId) override;
    void clearAllDatabaseFiles() override;
    bool updateProjectID(const QString& oldProjectId, const QString& newProjectId) override;

private:
    DatabaseLookup m_database;
};

} // namespace zelvora
