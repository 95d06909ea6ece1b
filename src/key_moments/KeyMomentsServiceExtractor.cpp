#include "key_moments/KeyMomentsServiceExtractor.h"

#include "key_moments/KeyMomentsError.h"
#include "key_moments/KeyMomentsService.h"

namespace zelvora {

KeyMomentsServiceExtractor::KeyMomentsServiceExtractor(ServiceFactory makeService)
    : m_makeService(std::move(makeService))
{
}

KeyMomentsServiceExtractor::~KeyMomentsServiceExtractor() = default;

KeyMomentsExtractor::Result KeyMomentsServiceExtractor::extractKeyMoments(
    const QString& transcriptText, const QString& projectID, int trackID, const std::optional<QString>& userContext,
    const std::shared_ptr<const std::atomic<bool>>& cancelled)
{
    // The engine only ever reads its cancel flag; the job alone sets it.
    const CancelFlag cancel = std::const_pointer_cast<std::atomic<bool>>(cancelled);
    try {
        const std::unique_ptr<KeyMomentsService> service =
            m_makeService ? m_makeService() : std::make_unique<KeyMomentsService>();
        if (!service)
            return {false, QStringLiteral("Key moments extraction is not available")};
        // The service stores the moments; the sections it answers are not needed here.
        service->extractKeyMoments(transcriptText, projectID, trackID, userContext, cancel);
        return {true, {}};
    } catch (const KeyMomentsError& error) {
        return {false, error.localizedDescription()};
    } catch (const std::exception& error) {
        return {false, QString::fromUtf8(error.what())};
    }
}

} // namespace zelvora
