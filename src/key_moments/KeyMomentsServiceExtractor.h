#pragma once

#include "queue/KeyMomentsExtractor.h"

#include <functional>
#include <memory>

namespace zelvora {

class KeyMomentsService;

// The key-moments job's extractor on the real engine: a fresh KeyMomentsService for every
// extraction, made on the worker thread that runs it (its constructor may wait on the keyring),
// which stores the moments itself. The engine's errors become the job's failure text.
class KeyMomentsServiceExtractor final : public KeyMomentsExtractor {
public:
    using ServiceFactory = std::function<std::unique_ptr<KeyMomentsService>()>;

    // Without a factory the service is made on the process's shared dependencies.
    explicit KeyMomentsServiceExtractor(ServiceFactory makeService = {});
    ~KeyMomentsServiceExtractor() override;

    Result extractKeyMoments(const QString& transcriptText, const QString& projectID, int trackID,
                             const std::optional<QString>& userContext,
                             const std::shared_ptr<const std::atomic<bool>>& cancelled) override;

private:
    ServiceFactory m_makeService;
};

} // namespace zelvora
