#include "settings_ui/TranscriptionSettingsViewModel.h"

#include "key_moments/KeyMomentsService.h"
#include "platform/GuiThread.h"
#include "platform/SettingsStore.h"

#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

namespace zelvora {

const QString TranscriptionSettingsViewModel::defaultTranscriptionOptionKey = QStringLiteral("defaultTranscriptionOption");

TranscriptionSettingsViewModel::TranscriptionSettingsViewModel(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_deps(std::move(dependencies))
{
}

TranscriptionOption TranscriptionSettingsViewModel::defaultOption() const
{
    const QString raw = m_deps.userDefaults
                            ? m_deps.userDefaults->stringValue(defaultTranscriptionOptionKey, TranscriptionOption::cloud.rawValue())
                            : TranscriptionOption::cloud.rawValue();
    return TranscriptionOption::fromRawValue(raw).value_or(TranscriptionOption::cloud);
}

void TranscriptionSettingsViewModel::setDefaultOption(TranscriptionOption option)
{
    if (m_deps.userDefaults)
        m_deps.userDefaults->setValue(defaultTranscriptionOptionKey, option.rawValue());
    emit changed();
}

QString TranscriptionSettingsViewModel::optionTitle(TranscriptionOption option)
{
    switch (option.value()) {
    case TranscriptionOption::FastLocal: return QStringLiteral("Fast (Less Accurate)");
    case TranscriptionOption::AccurateLocal: return QStringLiteral("Slow (High Accuracy)");
    case TranscriptionOption::Cloud: break;
    }
    return QStringLiteral("Fast and Accurate (Cloud)");
}

QString TranscriptionSettingsViewModel::optionDescription(TranscriptionOption option)
{
    switch (option.value()) {
    case TranscriptionOption::FastLocal:
        return QStringLiteral("Uses a smaller model for faster processing on your device. Best for quick results or simpler audio content.");
    case TranscriptionOption::AccurateLocal:
        return QStringLiteral("Uses a larger model for more accurate transcription. Takes longer but produces better results, "
                              "especially for complex audio.");
    case TranscriptionOption::Cloud: break;
    }
    return QStringLiteral("Sends audio to AssemblyAI's cloud service. Requires internet connection and API key, but offers the "
                          "best balance of speed and accuracy.");
}

bool TranscriptionSettingsViewModel::useChunking() const
{
    if (!m_deps.makeKeyMomentsService)
        return true;
    return m_deps.makeKeyMomentsService()->useChunking();
}

bool TranscriptionSettingsViewModel::useSimplifiedQuoteMatching() const
{
    if (!m_deps.makeKeyMomentsService)
        return true;
    return m_deps.makeKeyMomentsService()->useSimplifiedQuoteMatching();
}

void TranscriptionSettingsViewModel::setUseChunking(bool on)
{
    if (m_deps.makeKeyMomentsService)
        m_deps.makeKeyMomentsService()->setUseChunking(on);
    emit changed();
}

void TranscriptionSettingsViewModel::setUseSimplifiedQuoteMatching(bool on)
{
    if (m_deps.makeKeyMomentsService)
        m_deps.makeKeyMomentsService()->setUseSimplifiedQuoteMatching(on);
    emit changed();
}

void TranscriptionSettingsViewModel::appear()
{
    m_localModelsAvailable = m_deps.localModelsAvailable && m_deps.localModelsAvailable();
    emit changed();
    if (!m_deps.assemblyAIKey)
        return;
    // The keyring may wait behind an unlock prompt: it is read off the GUI thread.
    const int generation = ++m_keyGeneration;
    QPointer<TranscriptionSettingsViewModel> self(this);
    (void)QtConcurrent::run([self, read = m_deps.assemblyAIKey, generation] {
        const std::optional<QString> key = read();
        const bool configured = key.has_value() && !key->isEmpty();
        runOnGuiThread(self, [self, generation, configured] {
            if (!self || generation != self->m_keyGeneration)
                return;
            self->m_cloudApiKeyConfigured = configured;
            emit self->changed();
        });
    });
}

} // namespace zelvora
