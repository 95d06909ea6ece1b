/*
 * Runs the logic of the API-keys sheet. Every keyring call is posted to a worker with
 * runWaitingWork, and its result comes back through runOnGuiThread, guarded by a QPointer so a
 * destroyed view model ignores late answers. Loading and saving flags block new saves and deletes
 * while one is running. A generation counter keeps presence reads in order, and a single-shot
 * timer hides the success card.
 */
#include "settings_ui/APIKeysViewModel.h"

#include "platform/GuiThread.h"
#include "platform/WaitingWork.h"
#include "projects/APIKeyCache.h"

#include <QPointer>

namespace zelvora {

APIKeysViewModel::Keyring APIKeysViewModel::keyringOf(std::function<APIKeyCache&(Provider)> caches)
{
    Keyring keyring;
    // The sheet shows whether a key is stored: a keyring that did not answer shows none (its
    // failure is told by the keyring notice).
    keyring.getKey = [caches](Provider provider) { return caches(provider).waitForKey().optionalKey(); };
    // Store and remove act on the cache at once and return its own result, which the save and
    // delete paths turn into messages.
    keyring.storeKey = [caches](Provider provider, const QString& key) { return caches(provider).storeNow(key); };
    keyring.deleteKey = [caches](Provider provider) { return caches(provider).removeNow(); };
    keyring.observe = [caches](QObject* context, std::function<void()> changed) {
        // Both providers' caches are watched, so a change to either key refreshes the presence of
        // both.
        for (Provider provider : {Provider::assemblyAI, Provider::openRouter})
            QObject::connect(&caches(provider), &APIKeyCache::keyChanged, context, changed);
    };
    return keyring;
}

APIKeysViewModel::APIKeysViewModel(Keyring keyring, QObject* parent)
    : QObject(parent)
    , m_keyring(std::move(keyring))
{
    // Single-shot: the card hides once, 1500 ms after it first appeared; a later success starts a
    // fresh interval only after it has hidden.
    m_successTimer.setSingleShot(true);
    m_successTimer.setInterval(successCardMilliseconds);
    connect(&m_successTimer, &QTimer::timeout, this, [this] {
        m_showSuccess = false;
        emit successChanged();
    });
    // Without an observe hook, presence changes only on appear and after this sheet's own saves
    // and deletes.
    if (m_keyring.observe)
        m_keyring.observe(this, [this] { refreshPresence(); });
}

QString APIKeysViewModel::providerTitle(Provider provider)
{
    return KeychainManager::providerName(provider);
}

bool APIKeysViewModel::hasKey(Provider provider) const
{
    return provider == Provider::assemblyAI ? m_hasAssemblyAIKey : m_hasOpenRouterKey;
}

bool APIKeysViewModel::canSave(const QString& text) const
{
    return !m_isSaving && !m_isLoading && !text.trimmed().isEmpty();
}

bool APIKeysViewModel::canDelete(Provider provider) const
{
    return !m_isSaving && !m_isLoading && hasKey(provider);
}

void APIKeysViewModel::appear()
{
    refreshPresence();
}

void APIKeysViewModel::refreshPresence()
{
    if (!m_keyring.getKey)
        return;
    // Each read takes a new number, and only the newest may write its result. With reads 1 and 2
    // both started, read 1's answer is dropped whenever it arrives, since the counter already says
    // 2.
    const int generation = ++m_presenceGeneration;
    QPointer<APIKeysViewModel> self(this);
    // The getter is copied into the task, so the worker never touches this object; the QPointer is
    // only read back on the GUI thread.
    runWaitingWork([self, get = m_keyring.getKey, generation] {
        auto present = [&get](Provider provider) {
            const std::optional<QString> key = get(provider);
            // A stored empty string counts as no key.
            return key.has_value() && !key->isEmpty();
        };
        const bool assembly = present(Provider::assemblyAI);
        const bool openRouter = present(Provider::openRouter);
        runOnGuiThread(self, [self, generation, assembly, openRouter] {
            // An older read that answers late never overwrites a newer one.
            if (!self || generation != self->m_presenceGeneration)
                return;
            self->m_hasAssemblyAIKey = assembly;
            self->m_hasOpenRouterKey = openRouter;
            emit self->keyPresenceChanged();
        });
    });
}

void APIKeysViewModel::setBusy(bool loading, bool saving)
{
    // busyChanged is emitted only when a flag actually changes, so repeated equal calls are
    // silent.
    if (loading == m_isLoading && saving == m_isSaving)
        return;
    m_isLoading = loading;
    m_isSaving = saving;
    emit busyChanged();
}

void APIKeysViewModel::presentSuccess(const QString& message)
{
    m_successMessage = message;
    const bool wasShown = m_showSuccess;
    m_showSuccess = true;
    emit successChanged();
    // A card already up keeps its first dismissal time.
    if (!wasShown)
        m_successTimer.start();
}

bool APIKeysViewModel::saveKey(Provider provider, const QString& text)
{
    const QString key = text.trimmed();
    // The busy check comes before the blank check, so a blank key entered during a save returns
    // false with no error message.
    if (m_isSaving || m_isLoading)
        return false;
    if (key.isEmpty()) {
        emit errorRaised(QStringLiteral("The %1 API key is empty. Enter a key to save it.").arg(providerTitle(provider)));
        return false;
    }
    if (!m_keyring.storeKey) {
        emit errorRaised(QStringLiteral("Failed to save %1 API key. Please try again.").arg(providerTitle(provider)));
        return false;
    }
    // Both flags go up, so canSave and canDelete stay false for either provider until the worker
    // answers.
    setBusy(true, true);
    QPointer<APIKeysViewModel> self(this);
    runWaitingWork([self, store = m_keyring.storeKey, provider, key] {
        const KeychainManager::StoreResult result = store(provider, key);
        runOnGuiThread(self, [self, provider, result] {
            if (!self)
                return;
            self->setBusy(false, false);
            const QString name = providerTitle(provider);
            switch (result.outcome) {
            case KeychainManager::StoreResult::Outcome::savedInKeychain:
                self->presentSuccess(QStringLiteral("%1 API key saved successfully").arg(name));
                emit self->saveFinished(provider, true);
                break;
            case KeychainManager::StoreResult::Outcome::keptForSessionOnly:
                // Usable until Zelvora quits, but not stored: that is a failure of the keyring.
                emit self->errorRaised(QStringLiteral("Failed to save %1 API key in the keyring. %2")
                                           .arg(name, result.message));
                // Reported as saved so the sheet still empties the field; the key works for this
                // session.
                emit self->saveFinished(provider, true);
                break;
            case KeychainManager::StoreResult::Outcome::failed:
                emit self->errorRaised(QStringLiteral("Failed to save %1 API key. Please try again.").arg(name));
                emit self->saveFinished(provider, false);
                break;
            }
            // Presence is read again after every outcome, failed ones included, so the sheet's
            // flags follow what the keyring now holds.
            self->refreshPresence();
        });
    });
    return true;
}

bool APIKeysViewModel::deleteKey(Provider provider)
{
    if (m_isSaving || m_isLoading || !m_keyring.deleteKey)
        return false;
    // The guard above means m_isSaving is already false here, so only the loading flag rises.
    setBusy(true, m_isSaving);
    QPointer<APIKeysViewModel> self(this);
    runWaitingWork([self, remove = m_keyring.deleteKey, provider] {
        const bool deleted = remove(provider);
        runOnGuiThread(self, [self, provider, deleted] {
            if (!self)
                return;
            self->setBusy(false, self->m_isSaving);
            const QString name = providerTitle(provider);
            // Only success shows the card. A failed delete raises an error but, unlike a save,
            // emits no saveFinished.
            if (deleted)
                self->presentSuccess(QStringLiteral("%1 API key deleted").arg(name));
            else
                emit self->errorRaised(QStringLiteral("Failed to delete %1 API key. Please try again.").arg(name));
            self->refreshPresence();
        });
    });
    return true;
}

} // namespace zelvora
