#pragma once

#include "transcription/TranscriptionOption.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace zelvora {

class APIKeyCache;
class KeyMomentsService;
class SettingsStore;

// State and actions of the transcription settings screen: the default transcription method, the
// notices for missing models and a missing cloud key, and the two key-moments options.
class TranscriptionSettingsViewModel : public QObject {
    Q_OBJECT
public:
    static const QString defaultTranscriptionOptionKey; // "defaultTranscriptionOption"

    struct Dependencies {
        SettingsStore* userDefaults = nullptr;
        // Whether any on-device model is downloaded.
        std::function<bool()> localModelsAvailable;
        // The process's memory of the AssemblyAI key (read, never waited for); the notice follows it.
        APIKeyCache* assemblyAIKey = nullptr;
        // A new key-moments service, which reads its options from the settings.
        std::function<std::unique_ptr<KeyMomentsService>()> makeKeyMomentsService;
    };

    explicit TranscriptionSettingsViewModel(Dependencies dependencies, QObject* parent = nullptr);

    // The stored option; any text that is none of the three reads as the cloud option.
    TranscriptionOption defaultOption() const;
    void setDefaultOption(TranscriptionOption option);
    static QString optionTitle(TranscriptionOption option);
    static QString optionDescription(TranscriptionOption option);

    bool localModelsAvailable() const { return m_localModelsAvailable; }
    bool cloudApiKeyConfigured() const { return m_cloudApiKeyConfigured; }
    bool useChunking() const;
    bool useSimplifiedQuoteMatching() const;
    void setUseChunking(bool on);
    void setUseSimplifiedQuoteMatching(bool on);

    // The screen is shown: the notices are worked out again.
    void appear();

signals:
    void changed();

private:
    void refreshKeyNotice();

    Dependencies m_deps;
    bool m_localModelsAvailable = false;
    bool m_cloudApiKeyConfigured = false;
};

} // namespace zelvora
