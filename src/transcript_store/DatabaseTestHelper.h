#pragma once

#include "transcript_store/TranscriptSegment.h"

#include <QString>

#include <functional>

namespace zelvora {

// End-to-end self-test of the path from a project's folder to its SQLite file. Every step is
// logged with the prefix "🧪 [TEST] "; the log is the only output and nothing is raised.
// Callers pass an identifier that belongs to no real project: the store pass replaces and
// then deletes what the store holds for it.
class DatabaseTestHelper {
public:
    // The transcript store operations the store pass goes through.
    struct StoreOperations {
        std::function<bool(const QString& projectID, int audioTrack)> hasTranscript;
        std::function<bool(const QString& projectID, int audioTrack, const TranscriptSegments& segments)>
            saveTranscriptSegments;
        std::function<TranscriptSegments(const QString& projectID, int audioTrack)> getTranscriptSegments;
        std::function<bool(const QString& projectID, int audioTrack)> deleteTranscript;
    };

    DatabaseTestHelper() = delete;

    // Runs the test in the given project folder with the given store operations.
    static void runDatabaseTest(const QString& projectID, int audioTrack, const QString& projectDirectory,
                                const StoreOperations& store);
};

} // namespace zelvora
