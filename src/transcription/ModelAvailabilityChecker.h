#pragma once

#include "transcription/TranscriptionOption.h"

#include <QString>

#include <functional>
#include <optional>

namespace zelvora {

class WhisperModelManager;
class WhisperModelSelector;
class WhisperService;

// Before an on-device job: is the model its method uses on this machine downloaded, is the speech
// engine there, and does the engine start with it? `TranscriptionService::verifyModelAvailability`
// answers through this; each reason is told as it is (a missing engine is not a missing model).
class ModelAvailabilityChecker {
public:
    // (available, the reason for the user when not)
    using Completion = std::function<void(bool, std::optional<QString>)>;

    static ModelAvailabilityChecker& shared();
    ModelAvailabilityChecker(const WhisperModelSelector& selector, const WhisperModelManager& manager, WhisperService& whisper);

    // Calls `completion` once, on the calling thread, before it returns; blocks while the engine
    // test-starts (15 s at most).
    void verifyModelAvailability(TranscriptionOption option, const Completion& completion) const;

private:
    const WhisperModelSelector& m_selector;
    const WhisperModelManager& m_manager;
    WhisperService& m_whisper;
};

} // namespace zelvora
