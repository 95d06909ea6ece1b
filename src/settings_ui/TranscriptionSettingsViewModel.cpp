/*
 * Backs the transcription settings screen. The default method is read from and written to the
 * settings store under one key. The two key-moments options go through a KeyMomentsService that is
 * newly made for every read and write. The two notices are cached flags that appear() works out
 * again, and a key change works out the key flag again. Every setter, every appear() and every key
 * change ends with changed(), so the view redraws from the getters. Without a store, service
 * factory or key cache, the model reads the method as cloud, both options as on and the key as
 * missing.
 */
#include "settings_ui/TranscriptionSettingsViewModel.h"

#include "key_moments/KeyMomentsService.h"
#include "platform/SettingsStore.h"
#include "projects/APIKeyCache.h"

namespace zelvora {

const QString TranscriptionSettingsViewModel::defaultTranscriptionOptionKey = QStringLiteral("defaultTranscriptionOption");

TranscriptionSettingsViewModel::TranscriptionSettingsViewModel(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_deps(std::move(dependencies))
{
    // The key is saved from the keys sheet this screen opens, or elsewhere: the notice follows.
    if (m_deps.assemblyAIKey)
        connect(m_deps.assemblyAIKey, &APIKeyCache::keyChanged, this, [this] {
            // The flag is updated before changed() is emitted, so a view redrawing on that signal
            // already reads the new notice state.
            refreshKeyNotice();
            emit changed();
        });
}

TranscriptionOption TranscriptionSettingsViewModel::defaultOption() const
{
    // Cloud is the default twice: when there is no store, and as the store's own default for a
    // missing key. The value_or below also turns stored text that names no option into cloud.
    const QString raw = m_deps.userDefaults
                            ? m_deps.userDefaults->stringValue(defaultTranscriptionOptionKey, TranscriptionOption::cloud.rawValue())
                            : TranscriptionOption::cloud.rawValue();
    return TranscriptionOption::fromRawValue(raw).value_or(TranscriptionOption::cloud);
}

void TranscriptionSettingsViewModel::setDefaultOption(TranscriptionOption option)
{
    // The store is written even when the option equals the stored one, and changed() is emitted
    // with or without a store.
    if (m_deps.userDefaults)
        m_deps.userDefaults->setValue(defaultTranscriptionOptionKey, option.rawValue());
    emit changed();
}

QString TranscriptionSettingsViewModel::optionTitle(TranscriptionOption option)
{
    switch (option.value()) {
    case TranscriptionOption::FastLocal: return QStringLiteral("Fast (Less Accurate)");
    case TranscriptionOption::AccurateLocal: return QStringLiteral("Slow (High Accuracy)");
    // Cloud breaks out of the switch so that the return after it also serves any value the switch
    // does not name.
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
    // As in optionTitle, the cloud text after the switch is also the fallback for any other value.
    case TranscriptionOption::Cloud: break;
    }
    return QStringLiteral("Sends audio to AssemblyAI's cloud service. Requires internet connection and API key, but offers the "
                          "best balance of speed and accuracy.");
}

bool TranscriptionSettingsViewModel::useChunking() const
{
    // With no factory, both options read as on. Otherwise each call builds a new service just to
    // read the one value.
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
    // The service is a temporary that is destroyed right after the write, so the value lasts only
    // as far as the service keeps it.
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
    // The model check runs only here, so a model downloaded while the screen is open shows up on
    // the next appear().
    m_localModelsAvailable = m_deps.localModelsAvailable && m_deps.localModelsAvailable();
    refreshKeyNotice();
    emit changed();
}

void TranscriptionSettingsViewModel::refreshKeyNotice()
{
    // From memory: the keyring may wait behind an unlock prompt. A key it has not answered for
    // yet is not reported missing; the notice appears if the answer is that there is none.
    APIKeyCache* keys = m_deps.assemblyAIKey;
    // load() is called on every refresh; the key cache is read, never waited for.
    if (keys)
        keys->load();
    // Worked cases: no cache gives false; a cache that has not loaded yet gives true; a loaded
    // cache with a key gives true; a loaded cache without a key gives false.
    m_cloudApiKeyConfigured = keys && (!keys->isLoaded() || keys->hasKey());
}

} // namespace zelvora
