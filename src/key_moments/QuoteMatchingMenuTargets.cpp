/*
 * Fills the menu's quote-matching targets with two closures that share one service maker; each
 * call builds its own KeyMomentsService, uses it once and releases it when the closure returns.
 */
#include "key_moments/QuoteMatchingMenuTargets.h"

#include "key_moments/KeyMomentsService.h"

namespace zelvora {

void QuoteMatchingMenuTargets::fill(MenuCommandTargets& targets, ServiceFactory makeService)
{
    auto make = [makeService = std::move(makeService)]() -> std::unique_ptr<KeyMomentsService> {
        // When the factory returns no service, the toggle does nothing and the refresh yields
        // std::nullopt.
        return makeService ? makeService() : std::make_unique<KeyMomentsService>();
    };
    targets.setUseSimplifiedQuoteMatching = [make](bool enabled) {
        if (const std::unique_ptr<KeyMomentsService> service = make())
            service->setUseSimplifiedQuoteMatching(enabled);
    };
    targets.refreshQuoteMatching = [make](const QString& projectId, int track) -> std::optional<int> {
        const std::unique_ptr<KeyMomentsService> service = make();
        return service ? service->refreshQuoteMatching(projectId, track) : std::nullopt;
    };
}

} // namespace zelvora
