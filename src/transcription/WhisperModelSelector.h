#pragma once

#include "transcription/TranscriptionOption.h"

#include <QList>
#include <QString>

#include <optional>

namespace zelvora {

class DeviceCapabilityDetector;

// Chooses the Whisper model a transcription method uses on this machine.
class WhisperModelSelector {
public:
    // The Whisper models; the raw value is the model's name everywhere in the application (job
    // settings, store folder). The model repository names its files its own way
    // (WhisperModelManager::remoteFileName).
    enum class ModelSize { tiny, small, medium, largeV3 };

    static QString rawValue(ModelSize size); // "whisper-tiny", "whisper-small", ...
    static std::optional<ModelSize> modelSize(const QString& rawValue);
    // Like `modelSize`, but any other text gives tiny.
    static ModelSize fromName(const QString& name);
    static QList<ModelSize> allModelSizes();

    static WhisperModelSelector& shared();
    explicit WhisperModelSelector(const DeviceCapabilityDetector& detector);

    // "whisper-tiny" for the fast method; "whisper-small", or "whisper-medium" on a machine of the
    // medium tier or better, for the accurate method; "" for the cloud. The tier is read afresh.
    QString selectModel(TranscriptionOption option) const;

    const DeviceCapabilityDetector& deviceCapabilityDetector() const { return m_detector; }

private:
    const DeviceCapabilityDetector& m_detector;
};

inline size_t qHash(WhisperModelSelector::ModelSize size, size_t seed = 0)
{
    return ::qHash(WhisperModelSelector::rawValue(size), seed);
}

} // namespace zelvora
