#pragma once

#include "transcription/TranscriptionOption.h"

#include <QString>

#include <optional>

namespace zelvora {

// What the transcription-method panel decides from the chosen method and what is available.
class TranscriptionMethodRules {
public:
    // A local method without a downloaded model, or the cloud without a key, cannot run.
    static bool isDisabled(TranscriptionOption option, bool localModelsAvailable, bool cloudApiKeyConfigured);
    static std::optional<QString> availabilityWarning(TranscriptionOption selected, bool localModelsAvailable,
                                                      bool cloudApiKeyConfigured);
    // "Estimated processing time: ..." for a duration in seconds; none without a usable duration.
    static std::optional<QString> estimatedProcessingTime(TranscriptionOption selected, std::optional<double> durationSeconds);

    enum class ClickOutcome { select, requestModelDownload, ignore };
    static ClickOutcome rowClick(TranscriptionOption option, bool localModelsAvailable, bool cloudApiKeyConfigured);
};

} // namespace zelvora
