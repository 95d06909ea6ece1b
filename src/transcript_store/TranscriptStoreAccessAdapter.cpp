/*
 * Passes each TranscriptStoreAccess call straight to the TranscriptDatabase that the stored lookup
 * returns. The lookup is called afresh for every call. The reference constructor wraps one fixed
 * database in such a lookup, so that database must outlive the adapter.
 */
#include "transcript_store/TranscriptStoreAccessAdapter.h"

#include "transcript_store/TranscriptDatabase.h"

namespace zelvora {

// The lambda captures the reference itself, not a copy of the database.
TranscriptStoreAccessAdapter::TranscriptStoreAccessAdapter(TranscriptDatabase& database)
    : m_database([&database]() -> TranscriptDatabase& { return database; })
{
}

TranscriptStoreAccessAdapter::TranscriptStoreAccessAdapter(DatabaseLookup lookup)
    : m_database(std::move(lookup))
{
}

void TranscriptStoreAccessAdapter::checkpointAndCloseAllConnections()
{
    m_database().checkpointAndCloseAllConnections();
}

void TranscriptStoreAccessAdapter::closeAllConnections()
{
    m_database().closeAllConnections();
}

void TranscriptStoreAccessAdapter::resetConnections(const QString& projectId)
{
    m_database().resetConnections(projectId);
}

bool TranscriptStoreAccessAdapter::deleteAllDatabaseFiles(const QString& projectId)
{
    return m_database().deleteAllDatabaseFiles(projectId);
}

void TranscriptStoreAccessAdapter::clearAllDatabaseFiles()
{
    m_database().clearAllDatabaseFiles();
}

bool TranscriptStoreAccessAdapter::updateProjectID(const QString& oldProjectId, const QString& newProjectId)
{
    return m_database().updateProjectID(oldProjectId, newProjectId);
}

} // namespace zelvora
