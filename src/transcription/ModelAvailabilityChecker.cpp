/*
 * Decides whether an on-device transcription can start and reports the outcome through a
 * completion callback. The checks run from cheapest to costliest: the cloud option passes at once,
 * then the model name chosen by the selector must be downloaded, the engine must exist, and the
 * engine must start with that model. Every branch calls the completion exactly once and then
 * returns, so no later check runs after a failure.
 */
#include "transcription/ModelAvailabilityChecker.h"

#include "platform/Log.h"
#include "transcription/WhisperModelManager.h"
#include "transcription/WhisperModelSelector.h"
#include "transcription/WhisperService.h"

namespace zelvora {

namespace {
void say(const QString& text) { logLine(QStringLiteral("🔊 [TRANSCRIPTION] ") + text); }
} // namespace

ModelAvailabilityChecker& ModelAvailabilityChecker::shared()
{
    static ModelAvailabilityChecker* instance
        = new ModelAvailabilityChecker(WhisperModelSelector::shared(), WhisperModelManager::shared(), WhisperService::shared());
    return *instance;
}

ModelAvailabilityChecker::ModelAvailabilityChecker(const WhisperModelSelector& selector, const WhisperModelManager& manager,
                                                   WhisperService& whisper)
    : m_selector(selector)
    , m_manager(manager)
    , m_whisper(whisper)
{
}

void ModelAvailabilityChecker::verifyModelAvailability(TranscriptionOption option, const Completion& completion) const
{
    // Cloud jobs use no local model, so none of the checks apply.
    if (option == TranscriptionOption::cloud) {
        completion(true, std::nullopt);
        return;
    }
    const QString model = m_selector.selectModel(option);
    say(QStringLiteral("Verifying availability of model: ") + model);
    // The selector's model name is converted back with fromName, because the manager checks
    // downloads by model rather than by text.
    if (!m_manager.isModelDownloaded(WhisperModelSelector::fromName(model))) {
        say(QStringLiteral("❌ Model %1 is not downloaded").arg(model));
        completion(false, QStringLiteral("Model %1 is not downloaded. Please download it from the Model Management view.").arg(model));
        return;
    }
    // A missing engine is told as such: the model is there, and downloading it again would not help.
    if (!m_whisper.bridgeAdapter().hasEngine()) {
        say(QStringLiteral("❌ No speech engine found for model %1").arg(model));
        completion(false, WhisperBridgeAdapter::engineNotFoundMessage());
        return;
    }
    // Reached only when both the model and the engine are present, so a failure here means the
    // engine would not start with this model.
    if (m_whisper.testInitialization(model)) {
        say(QStringLiteral("✅ Model %1 is available and initialized successfully").arg(model));
        completion(true, std::nullopt);
        return;
    }
    say(QStringLiteral("❌ Model %1 is available but failed to initialize").arg(model));
    completion(false, QStringLiteral("Failed to initialize model ") + model);
}

} // namespace zelvora
