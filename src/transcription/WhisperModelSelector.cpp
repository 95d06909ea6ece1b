/*
 * Converts model sizes to and from their raw names and picks the model a transcription option
 * uses. The raw names serve as keys elsewhere, and unknown names resolve to tiny through fromName.
 * selectModel asks the device capability detector for its performance tier each time it is called.
 */
#include "transcription/WhisperModelSelector.h"

#include "platform/Log.h"
#include "transcription/DeviceCapabilityDetector.h"

namespace zelvora {

QString WhisperModelSelector::rawValue(ModelSize size)
{
    switch (size) {
    case ModelSize::tiny:
        return QStringLiteral("whisper-tiny");
    case ModelSize::small:
        return QStringLiteral("whisper-small");
    case ModelSize::medium:
        return QStringLiteral("whisper-medium");
    case ModelSize::largeV3:
        return QStringLiteral("whisper-large-v3");
    }
    // Reached only for a value outside the enum.
    return {};
}

std::optional<WhisperModelSelector::ModelSize> WhisperModelSelector::modelSize(const QString& raw)
{
    // Linear search over the four sizes; the match is exact and case-sensitive, so "Whisper-Tiny"
    // finds nothing.
    for (ModelSize size : allModelSizes()) {
        if (rawValue(size) == raw)
            return size;
    }
    return std::nullopt;
}

WhisperModelSelector::ModelSize WhisperModelSelector::fromName(const QString& name)
{
    // Empty or unknown names give tiny.
    return modelSize(name).value_or(ModelSize::tiny);
}

QList<WhisperModelSelector::ModelSize> WhisperModelSelector::allModelSizes()
{
    return {ModelSize::tiny, ModelSize::small, ModelSize::medium, ModelSize::largeV3};
}

WhisperModelSelector& WhisperModelSelector::shared()
{
    // Built once on the first call over the shared detector and never deleted.
    static WhisperModelSelector* instance = [] {
        logLine(QStringLiteral("WhisperModelSelector: Initializing model selector"));
        return new WhisperModelSelector(DeviceCapabilityDetector::shared());
    }();
    return *instance;
}

WhisperModelSelector::WhisperModelSelector(const DeviceCapabilityDetector& detector)
    : m_detector(detector)
{
}

QString WhisperModelSelector::selectModel(TranscriptionOption option) const
{
    switch (option.value()) {
    case TranscriptionOption::FastLocal:
        return rawValue(ModelSize::tiny);
    case TranscriptionOption::AccurateLocal:
        // Only the low tier gets the small model; every other tier gets medium.
        return m_detector.performanceTier() == DeviceCapabilityDetector::PerformanceTier::low ? rawValue(ModelSize::small)
                                                                                              : rawValue(ModelSize::medium);
    case TranscriptionOption::Cloud:
        // The cloud option needs no local model, so it gets an empty name.
        return {};
    }
    return {};
}

} // namespace zelvora
