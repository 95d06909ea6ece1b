/*
 * Keeps one API key per cloud provider in a keyring backend through three primitives (read, store,
 * delete) that turn each backend result into a thrown KeychainError. The provider operations catch
 * those errors and choose an outcome instead. A key that cannot be stored because the keyring is
 * unavailable goes into an in-memory map guarded by m_sessionMutex, and reads consult that map
 * before the keyring. Old plain-text copies in the settings store are moved into the keyring at
 * construction, and again on any read that finds no keyring item or no reachable keyring. Notices
 * are rate-limited: one per run of failed reads, and one per provider and manager for a legacy
 * copy that could not be moved.
 */
#include "projects/KeychainManager.h"

#include "platform/BuildConfig.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/SecretServiceKeychainBackend.h"
#include "platform/SettingsStore.h"

#include <QStringDecoder>

namespace zelvora {

namespace {

using Kind = KeychainManager::KeychainError::Kind;
using Provider = KeychainManager::APIProvider;

// The fixed order used by providerForName, clearAllKeys and migrateLegacyFallbackKeys when they
// walk every provider.
const Provider kAllProviders[] = {Provider::assemblyAI, Provider::anthropic, Provider::openAI, Provider::openRouter};

void keychainLog(const QString& text)
{
    logLine(QStringLiteral("KeychainManager: ") + text);
}

// Callers pass only results whose ok() is false. NotFound drops the backend code and always
// reports status 0. Failed, and Success if it were ever passed, end as unhandledError carrying the
// backend code.
KeychainManager::KeychainError errorFromResult(const KeychainResult& result)
{
    switch (result.status) {
    case KeychainResult::Status::Success:
        break;
    case KeychainResult::Status::NotFound:
        return {Kind::itemNotFound, 0, result.message};
    case KeychainResult::Status::Unavailable:
        return {Kind::unavailable, result.code, result.message};
    case KeychainResult::Status::Denied:
        return {Kind::accessError, result.code, result.message};
    case KeychainResult::Status::Failed:
        break;
    }
    return {Kind::unhandledError, result.code, result.message};
}

bool encodesAsUtf8(const QString& value)
{
    // Lone surrogates have no UTF-8 form; a NUL cannot be held by the keyring's text items.
    if (value.contains(QChar(0)))
        return false;
    // Stateless, so each decode starts fresh. Whatever toUtf8 writes in place of a lone surrogate
    // does not decode back to the same text, so the comparison fails and the value is refused.
    auto decoder = QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString roundTrip = decoder.decode(value.toUtf8());
    return !decoder.hasError() && roundTrip == value;
}

} // namespace

const QString KeychainManager::keychainUnavailableNotification = QStringLiteral("Zelvora.KeychainUnavailable");
// Returned in StoreResult and sent as the notification's "message" whenever storeKey falls back to
// a session copy.
const QString KeychainManager::sessionOnlyMessage = QStringLiteral(
    "The system keyring is not available, so this API key is kept only until Zelvora quits. "
    "Unlock or set up your keyring (Secret Service) and enter the key again to keep it.");
const QString KeychainManager::keychainReadFailedNotification = QStringLiteral("Zelvora.KeychainReadFailed");

QString KeychainManager::readFailedMessage(APIProvider provider)
{
    // The provider is named in the text, e.g. "...read your OpenAI API key...".
    return QStringLiteral("Zelvora could not read your %1 API key from the system keyring: it may be locked or not "
                          "running, or its unlock prompt was dismissed. The key is not treated as missing; Zelvora "
                          "reads it again the next time it is needed.")
        .arg(providerName(provider));
}

// MARK: - KeychainError

KeychainManager::KeychainError::KeychainError(Kind kind, int status, QString detail)
    : m_kind(kind)
    , m_status(status)
    , m_detail(std::move(detail))
{
    // Built once and kept as a member so the pointer what() returns stays valid for the error's
    // whole life.
    m_what = description().toStdString();
}

QString KeychainManager::KeychainError::description() const
{
    switch (m_kind) {
    case Kind::unhandledError: return QStringLiteral("unhandledError(%1)").arg(m_status);
    case Kind::conversionError: return QStringLiteral("conversionError");
    case Kind::itemNotFound: return QStringLiteral("itemNotFound");
    case Kind::duplicateItem: return QStringLiteral("duplicateItem");
    case Kind::accessError: return QStringLiteral("accessError");
    case Kind::unavailable: return QStringLiteral("unavailable");
    }
    // Reached only for a Kind value outside the declared cases.
    return {};
}

QString KeychainManager::KeychainError::localizedDescription() const
{
    // Uses the enum's position as the case number: itemNotFound is 2, so it reads "...error 2."
    // followed by the backend detail when there is one.
    QString text = QStringLiteral("The operation couldn't be completed. (KeychainManager.KeychainError error %1.)")
                       .arg(static_cast<int>(m_kind));
    if (!m_detail.isEmpty())
        text += QLatin1Char(' ') + m_detail;
    return text;
}

const char* KeychainManager::KeychainError::what() const noexcept
{
    return m_what.c_str();
}

// MARK: - Set-up

namespace {

std::shared_ptr<KeychainBackend>& sharedBackend()
{
    // A function-local slot, so it exists before any caller touches it. configureShared writes it
    // and shared() reads it once.
    static std::shared_ptr<KeychainBackend> backend;
    return backend;
}

} // namespace

void KeychainManager::configureShared(std::shared_ptr<KeychainBackend> backend)
{
    sharedBackend() = std::move(backend);
}

KeychainManager& KeychainManager::shared()
{
    // Built on first call with whatever backend was configured by then; a later configureShared
    // has no effect. Without one, the Secret Service backend is used, and construction already
    // runs the legacy migration.
    static KeychainManager manager(sharedBackend() ? sharedBackend() : std::make_shared<SecretServiceKeychainBackend>(),
                                   SettingsStore::shared(), QString::fromLatin1(build::kBundleIdentifier),
                                   &NotificationCenter::shared());
    return manager;
}

KeychainManager::KeychainManager(std::shared_ptr<KeychainBackend> backend, SettingsStore& settings, QString bundleID,
                                 NotificationCenter* notifications)
    : m_backend(std::move(backend))
    , m_settings(settings)
    , m_notifications(notifications)
    , m_bundleID(bundleID.isEmpty() ? QStringLiteral("com.zelvora") : std::move(bundleID))
{
    logLine(QStringLiteral("KeychainManager initialized with bundle ID: ") + m_bundleID);
    // Runs in the constructor, so creating a manager can already read and write the keyring and
    // settings and post notices.
    migrateLegacyFallbackKeys();
}

QString KeychainManager::providerName(APIProvider provider)
{
    switch (provider) {
    case APIProvider::assemblyAI: return QStringLiteral("AssemblyAI");
    case APIProvider::anthropic: return QStringLiteral("Anthropic");
    case APIProvider::openAI: return QStringLiteral("OpenAI");
    case APIProvider::openRouter: return QStringLiteral("OpenRouter");
    }
    return {};
}

std::optional<KeychainManager::APIProvider> KeychainManager::providerForName(const QString& name)
{
    // Exact comparison against providerName: "OpenAI" matches, "openai" gives none.
    for (APIProvider provider : kAllProviders) {
        if (providerName(provider) == name)
            return provider;
    }
    return std::nullopt;
}

QString KeychainManager::serviceFor(APIProvider provider) const
{
    switch (provider) {
    // With the default bundle ID, OpenAI's item is service "com.zelvora.openai" with account
    // "openai-api-key".
    case APIProvider::assemblyAI: return m_bundleID + QStringLiteral(".assemblyai");
    case APIProvider::anthropic: return m_bundleID + QStringLiteral(".anthropic");
    case APIProvider::openAI: return m_bundleID + QStringLiteral(".openai");
    case APIProvider::openRouter: return m_bundleID + QStringLiteral(".openrouter");
    }
    return {};
}

QString KeychainManager::accountFor(APIProvider provider)
{
    switch (provider) {
    case APIProvider::assemblyAI: return QStringLiteral("assemblyai-api-key");
    case APIProvider::anthropic: return QStringLiteral("anthropic-api-key");
    case APIProvider::openAI: return QStringLiteral("openai-api-key");
    case APIProvider::openRouter: return QStringLiteral("openrouter-api-key");
    }
    return {};
}

QString KeychainManager::legacyFallbackKey(APIProvider provider)
{
    switch (provider) {
    case APIProvider::assemblyAI: return QStringLiteral("fallback_assemblyai_key");
    case APIProvider::openAI: return QStringLiteral("fallback_openai_key");
    case APIProvider::openRouter: return QStringLiteral("fallback_openrouter_key");
    // Empty: every caller checks isEmpty and then skips the settings store for Anthropic.
    case APIProvider::anthropic: return {};
    }
    return {};
}

// MARK: - Primitives

QString KeychainManager::retrieveItem(const QString& service, const QString& account)
{
    QByteArray data;
    // The backend fills data only on success; a failure is mapped and thrown before any decoding.
    const KeychainResult result = m_backend->read(service, account, data);
    if (!result.ok())
        throw errorFromResult(result);
    auto decoder = QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(data);
    // Bytes that are not valid UTF-8 raise an error rather than being returned with replacement
    // characters.
    if (decoder.hasError())
        throw KeychainError(Kind::unhandledError, 0, QStringLiteral("The stored item is not UTF-8 text"));
    return text;
}

void KeychainManager::deleteItem(const QString& service, const QString& account)
{
    const KeychainResult result = m_backend->remove(service, account);
    // A missing item counts as deleted, so deleting twice or deleting a key never stored does not
    // throw.
    if (result.ok() || result.status == KeychainResult::Status::NotFound)
        return;
    throw errorFromResult(result);
}

void KeychainManager::storeItem(const QString& value, const QString& service, const QString& account)
{
    // Refused before the backend is called, so the stored item is left as it was.
    if (!encodesAsUtf8(value))
        throw KeychainError(Kind::conversionError);
    // The backend updates an existing item in place: the old key is never deleted before the
    // new one is stored.
    const KeychainResult result = m_backend->store(service, account, value.toUtf8());
    if (!result.ok())
        throw errorFromResult(result);
}

// MARK: - Provider operations

KeychainManager::StoreResult KeychainManager::storeKey(APIProvider provider, const QString& key)
{
    const QString name = providerName(provider);
    // Only the check trims: "   " is refused, while " abc " is stored with its spaces.
    if (key.trimmed().isEmpty()) {
        keychainLog(QStringLiteral("Refused to store an empty %1 API key").arg(name));
        return {StoreResult::Outcome::failed,
                QStringLiteral("An empty %1 API key was not saved; the stored key is unchanged.").arg(name)};
    }
    try {
        storeItem(key, serviceFor(provider), accountFor(provider));
    } catch (const KeychainError& error) {
        keychainLog(QStringLiteral("Failed to store %1 API key - %2").arg(name, error.localizedDescription()));
        // Only an unreachable keyring gives a session copy. A denial or any other failure returns
        // failed and leaves the session map untouched.
        if (error.kind() == Kind::unavailable) {
            rememberForSession(provider, key);
            // Logs only the key's length, never the key itself.
            keychainLog(QStringLiteral("Keeping %1 API key for this session only (length: %2)").arg(name).arg(key.size()));
            if (m_notifications) {
                m_notifications->post(keychainUnavailableNotification,
                                      {{QStringLiteral("message"), sessionOnlyMessage},
                                       {QStringLiteral("provider"), name}});
            }
            return {StoreResult::Outcome::keptForSessionOnly, sessionOnlyMessage};
        }
        return {StoreResult::Outcome::failed,
                QStringLiteral("The %1 API key could not be saved in the keyring: %2")
                    .arg(name, error.localizedDescription())};
    }
    // After a real save the session copy is dropped, so later reads go to the keyring.
    forgetSessionKey(provider);
    // A new key supersedes any old plain-text copy.
    removeLegacyCopies(provider);
    return {StoreResult::Outcome::savedInKeychain, {}};
}

std::optional<QString> KeychainManager::getAPIKey(APIProvider provider)
{
    return readAPIKey(provider).key;
}

KeychainManager::KeyRead KeychainManager::readAPIKey(APIProvider provider)
{
    using Outcome = KeyRead::Outcome;
    // A session copy wins over the keyring, so a key kept while the keyring was down is used
    // without touching it.
    if (auto key = sessionKey(provider))
        return {Outcome::found, key};
    try {
        QString key = retrieveItem(serviceFor(provider), accountFor(provider));
        noteReadAnswered();
        return {Outcome::found, std::move(key)};
    } catch (const KeychainError& error) {
        // An old plain-text copy can still answer. When the keyring is unavailable, the copy is
        // returned as found without being moved, and the failure flag is not touched.
        if (error.kind() == Kind::itemNotFound || error.kind() == Kind::unavailable) {
            if (auto key = migrateLegacyKey(provider))
                return {Outcome::found, key};
        }
        keychainLog(QStringLiteral("Failed to retrieve %1 API key - %2")
                        .arg(providerName(provider), error.localizedDescription()));
        // Only a definite "no such item" counts as an answer and re-arms the failure notice.
        if (error.kind() == Kind::itemNotFound) {
            noteReadAnswered();
            return {Outcome::notFound, std::nullopt};
        }
        // Locked, denied or any other error leaves the key unknown, and the user is told once per
        // run of failures.
        noteReadFailed(provider);
        return {Outcome::failed, std::nullopt};
    }
}

void KeychainManager::noteReadAnswered()
{
    std::lock_guard lock(m_sessionMutex);
    m_readsFailing = false;
}

void KeychainManager::noteReadFailed(APIProvider provider)
{
    {
        // The flag is tested and set under the lock, but the post happens after it is released.
        // The provider named in the notice is the one whose read failed first.
        std::lock_guard lock(m_sessionMutex);
        if (m_readsFailing)
            return;
        m_readsFailing = true;
    }
    // Told once while the keyring keeps failing: every use reads again, but one notice is enough.
    if (m_notifications) {
        m_notifications->post(keychainReadFailedNotification,
                              {{QStringLiteral("message"), readFailedMessage(provider)},
                               {QStringLiteral("provider"), providerName(provider)}});
    }
}

bool KeychainManager::deleteKey(APIProvider provider)
{
    // Session and plain-text copies are removed first, so they are gone even when the keyring
    // delete then fails and false is returned.
    forgetSessionKey(provider);
    removeLegacyCopies(provider);
    try {
        deleteItem(serviceFor(provider), accountFor(provider));
        return true;
    } catch (const KeychainError& error) {
        keychainLog(QStringLiteral("Failed to delete %1 API key - %2")
                        .arg(providerName(provider), error.localizedDescription()));
        return false;
    }
}

bool KeychainManager::isSessionOnly(APIProvider provider) const
{
    // Takes the mutex through sessionKey; true only while a copy made after an unavailable keyring
    // remains.
    return sessionKey(provider).has_value();
}

std::optional<QString> KeychainManager::getAPIKeyForService(const QString& name)
{
    const auto provider = providerForName(name);
    if (!provider) {
        // Logged and treated like a missing key; the keyring is not touched.
        keychainLog(QStringLiteral("Unknown service '%1' requested").arg(name));
        return std::nullopt;
    }
    return getAPIKey(*provider);
}

bool KeychainManager::storeAPIKeyForService(const QString& key, const QString& name)
{
    const auto provider = providerForName(name);
    if (!provider) {
        keychainLog(QStringLiteral("Unknown service '%1' for saving").arg(name));
        return false;
    }
    // keptForSessionOnly counts as success here; only failed gives false.
    return storeKey(*provider, key).ok();
}

bool KeychainManager::clearAllKeys()
{
    keychainLog(QStringLiteral("Clearing all API keys from keychain"));
    bool allDeleted = true;
    for (APIProvider provider : kAllProviders)
        allDeleted = deleteKey(provider) && allDeleted;
    return allDeleted;
}

// MARK: - Old plain-text copies

void KeychainManager::migrateLegacyFallbackKeys()
{
    // The old file's entries are read once for the whole loop. Anthropic is skipped because it has
    // no legacy name.
    const QMap<QString, QString> oldFileKeys = m_settings.legacyKeyEntries();
    for (APIProvider provider : kAllProviders) {
        const QString legacy = legacyFallbackKey(provider);
        if (!legacy.isEmpty() && (m_settings.contains(legacy) || oldFileKeys.contains(legacy)))
            migrateLegacyKey(provider);
    }
}

std::optional<QString> KeychainManager::legacyCopy(APIProvider provider) const
{
    const QString legacy = legacyFallbackKey(provider);
    if (legacy.isEmpty())
        return std::nullopt;
    // The settings entry is preferred; the old file is read only when the settings store has none.
    if (m_settings.contains(legacy))
        return m_settings.stringValue(legacy);
    const QMap<QString, QString> oldFileKeys = m_settings.legacyKeyEntries();
    if (oldFileKeys.contains(legacy))
        return oldFileKeys.value(legacy);
    return std::nullopt;
}

void KeychainManager::removeLegacyCopies(APIProvider provider)
{
    const QString legacy = legacyFallbackKey(provider);
    if (legacy.isEmpty())
        return;
    if (m_settings.contains(legacy))
        m_settings.remove(legacy);
    // Called even when the entry may be absent, so both places end up empty.
    m_settings.removeLegacyKeyEntry(legacy);
}

std::optional<QString> KeychainManager::migrateLegacyKey(APIProvider provider)
{
    const std::optional<QString> copy = legacyCopy(provider);
    if (!copy)
        return std::nullopt;
    const QString name = providerName(provider);
    const QString value = *copy;
    // A blank copy is discarded without being stored, and nothing is returned.
    if (value.trimmed().isEmpty()) {
        removeLegacyCopies(provider);
        return std::nullopt;
    }

    // A key already in the keyring wins over the plain-text copy.
    try {
        // Reading first means an existing keyring key is kept, and the value returned can differ
        // from the plain copy.
        const QString existing = retrieveItem(serviceFor(provider), accountFor(provider));
        removeLegacyCopies(provider);
        keychainLog(QStringLiteral("Removed plain-text copy of %1 API key; the keyring already holds it").arg(name));
        return existing;
    } catch (const KeychainError& error) {
        // Only "no such item" goes on to store the copy. Any other error returns the plain value
        // so the key stays usable this run.
        if (error.kind() != Kind::itemNotFound) {
            // The keyring cannot take it now: leave the copy where it is so the key is not lost.
            noteLegacyKeyNotMoved(provider, error);
            return value;
        }
    }

    try {
        storeItem(value, serviceFor(provider), accountFor(provider));
    } catch (const KeychainError& error) {
        noteLegacyKeyNotMoved(provider, error);
        return value;
    }
    // Copies are removed only after the store succeeded, so a failed store never loses the key.
    removeLegacyCopies(provider);
    keychainLog(QStringLiteral("Moved %1 API key from settings into the keyring (length: %2)").arg(name).arg(value.size()));
    return value;
}

QString KeychainManager::legacyKeyWaitingMessage(APIProvider provider)
{
    return QStringLiteral("Zelvora could not move your %1 API key, kept by an earlier version of Zelvora, into the system "
                          "keyring: it may be locked or not running. The key is used as it is and stays where the earlier "
                          "version kept it until a later start moves it. Unlock or set up your keyring (Secret Service) "
                          "to finish the move.")
        .arg(providerName(provider));
}

namespace {

std::mutex& legacyNoticesMutex()
{
    // Shared by every manager in the process; it guards only the notice list below.
    static std::mutex mutex;
    return mutex;
}

QStringList& legacyNotices()
{
    // Process-wide, so a window that opens after migration can still fetch the notices through
    // legacyKeyNoticesSoFar.
    static QStringList notices;
    return notices;
}

} // namespace

QStringList KeychainManager::legacyKeyNoticesSoFar()
{
    std::lock_guard lock(legacyNoticesMutex());
    // Returns a copy taken under the lock, so callers never see the list change under them.
    return legacyNotices();
}

void KeychainManager::noteLegacyKeyNotMoved(APIProvider provider, const KeychainError& error)
{
    keychainLog(QStringLiteral("Could not move %1 API key into the keyring yet - %2")
                    .arg(providerName(provider), error.localizedDescription()));
    {
        std::lock_guard lock(m_sessionMutex);
        // Each failure is logged, but each manager notifies once per provider; the set lives under
        // the session mutex.
        if (m_legacyNoticePosted.contains(static_cast<int>(provider)))
            return;
        m_legacyNoticePosted.insert(static_cast<int>(provider));
    }
    {
        std::lock_guard lock(legacyNoticesMutex());
        // Deduplicated by text, so several managers add each provider's message only once.
        if (!legacyNotices().contains(legacyKeyWaitingMessage(provider)))
            legacyNotices().append(legacyKeyWaitingMessage(provider));
    }
    if (m_notifications) {
        m_notifications->post(keychainUnavailableNotification,
                              {{QStringLiteral("message"), legacyKeyWaitingMessage(provider)},
                               {QStringLiteral("provider"), providerName(provider)}});
    }
}

// MARK: - Session copies

void KeychainManager::rememberForSession(APIProvider provider, const QString& key)
{
    std::lock_guard lock(m_sessionMutex);
    // Replaces any earlier session copy for the same provider.
    m_sessionKeys.insert(static_cast<int>(provider), key);
}

void KeychainManager::forgetSessionKey(APIProvider provider)
{
    std::lock_guard lock(m_sessionMutex);
    m_sessionKeys.remove(static_cast<int>(provider));
}

std::optional<QString> KeychainManager::sessionKey(APIProvider provider) const
{
    std::lock_guard lock(m_sessionMutex);
    const auto it = m_sessionKeys.constFind(static_cast<int>(provider));
    if (it == m_sessionKeys.constEnd())
        return std::nullopt;
    return it.value();
}

} // namespace zelvora
