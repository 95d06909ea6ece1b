#pragma once

#include "app/MenuCommands.h"

#include <functional>
#include <memory>

namespace zelvora {

class KeyMomentsService;

// Connects the menu's quote-matching items to the key-moments engine: every choice makes a fresh
// KeyMomentsService, uses it on the calling thread (the refresh on the menu's worker) and releases
// it at once.
class QuoteMatchingMenuTargets {
public:
    using ServiceFactory = std::function<std::unique_ptr<KeyMomentsService>()>;

    // Sets the toggle's and the refresh command's targets. Without a factory the service is made on
    // the process's shared dependencies. The current audio track is left to the video workspace.
    static void fill(MenuCommandTargets& targets, ServiceFactory makeService = {});
};

} // namespace zelvora
