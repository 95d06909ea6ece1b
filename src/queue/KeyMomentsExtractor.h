#pragma once

#include <QString>

#include <atomic>
#include <memory>
#include <optional>

namespace zelvora {

// What the key-moments job needs of the key-moments engine: one extraction, run on a worker
// thread, which stores the moments of the track (replacing the earlier ones) unless it finds the
// job cancelled before it stores. Filled in at composition time by the key-moments engine; a
// new extractor is made for every job.
class KeyMomentsExtractor {
public:
    struct Result {
        bool success = false;
        // Why the extraction failed, as the user is shown it.
        QString errorDescription;
    };

    virtual ~KeyMomentsExtractor() = default;

    // Blocks until the extraction ends. `cancelled` turns true when the user cancels the job:
    // from then on nothing may be stored, and the earlier moments stay.
    virtual Result extractKeyMoments(const QString& transcriptText, const QString& projectID, int trackID,
                                     const std::optional<QString>& userContext,
                                     const std::shared_ptr<const std::atomic<bool>>& cancelled) = 0;
};

} // namespace zelvora
