#pragma once

#include "projects/KeychainManager.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <optional>

namespace zelvora {

class APIKeyCache;

// State and actions of the API-keys sheet: the AssemblyAI and OpenRouter keys. A stored key is never
// shown, only whether one is stored. Every keyring call (presence reads, saves, deletes) runs on a
// worker thread, because the keyring may wait behind an unlock prompt; results come back on the GUI
// thread. Presence is read when the sheet appears, after each save or delete, and whenever a key
// becomes known or changes elsewhere.
class APIKeysViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool hasAssemblyAIKey READ hasAssemblyAIKey NOTIFY keyPresenceChanged)
    Q_PROPERTY(bool hasOpenRouterKey READ hasOpenRouterKey NOTIFY keyPresenceChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY busyChanged)
    Q_PROPERTY(bool isSaving READ isSaving NOTIFY busyChanged)
    Q_PROPERTY(bool showSuccess READ showSuccess NOTIFY successChanged)
    Q_PROPERTY(QString successMessage READ successMessage NOTIFY successChanged)

public:
    using Provider = KeychainManager::APIProvider;

    // What the sheet needs of the keyring; each runs on a worker thread.
    struct Keyring {
        std::function<std::optional<QString>(Provider)> getKey;
        std::function<KeychainManager::StoreResult(Provider, const QString&)> storeKey;
        std::function<bool(Provider)> deleteKey; // every copy of the key
        // Calls `changed` on the GUI thread, while `context` lives, whenever a key becomes known or
        // changes elsewhere (a read that failed before answered later, a save through another view).
        std::function<void(QObject* context, std::function<void()> changed)> observe;
    };
    // Through the providers' key caches, so a key saved or deleted here is the one every other
    // user of it sends from then on.
    static Keyring keyringOf(std::function<APIKeyCache&(Provider)> caches);

    static constexpr int successCardMilliseconds = 1500;

    explicit APIKeysViewModel(Keyring keyring, QObject* parent = nullptr);

    bool hasAssemblyAIKey() const { return m_hasAssemblyAIKey; }
    bool hasOpenRouterKey() const { return m_hasOpenRouterKey; }
    bool hasKey(Provider provider) const;
    bool isLoading() const { return m_isLoading; }
    bool isSaving() const { return m_isSaving; }
    bool showSuccess() const { return m_showSuccess; }
    QString successMessage() const { return m_successMessage; }
    // Whether Save may run for the text in a field.
    bool canSave(const QString& text) const;
    bool canDelete(Provider provider) const;

    // The sheet appears: reads which keys are stored.
    void appear();
    // Stores the key without surrounding blanks; a blank key is refused. Returns whether the save
    // started; the outcome arrives through saveFinished.
    bool saveKey(Provider provider, const QString& text);
    bool deleteKey(Provider provider);

    // The texts of the sheet for a provider ("AssemblyAI", "OpenRouter").
    static QString providerTitle(Provider provider);

signals:
    void keyPresenceChanged();
    void busyChanged();
    void successChanged();
    // A save or delete failed: the message for the error alert.
    void errorRaised(const QString& message);
    // A save ended: on success the sheet empties that field.
    void saveFinished(zelvora::KeychainManager::APIProvider provider, bool saved);

private:
    void refreshPresence();
    void setBusy(bool loading, bool saving);
    void presentSuccess(const QString& message);

    Keyring m_keyring;
    bool m_hasAssemblyAIKey = false;
    bool m_hasOpenRouterKey = false;
    bool m_isLoading = false;
    bool m_isSaving = false;
    bool m_showSuccess = false;
    QString m_successMessage;
    int m_presenceGeneration = 0;
    QTimer m_successTimer;
};

} // namespace zelvora
