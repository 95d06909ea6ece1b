/*
 * Extracts key moments from a project's transcript through the OpenRouter chat-completions
 * endpoint and stores them as key-moment rows in the transcript database. `extractKeyMoments`
 * checks the key, reads the segments and the duration, then either sends one request or splits the
 * transcript into chunks that run in parallel on the service's own pool. `request` builds the
 * body, waits out the rate limit and sends; `handleReply` then parses the answer or retries with
 * growing delays. The result may pass through quote-based timestamp correction before
 * `saveKeyMomentsToDatabase` replaces the track's rows. The last send time is shared across
 * threads under `m_rateMutex`, and choices persist through SettingsStore under the keys below.
 */
#include "key_moments/KeyMomentsService.h"

#include "key_moments/KeyMomentPrompts.h"
#include "key_moments/KeyMomentReplyChecker.h"
#include "key_moments/KeyMomentsLog.h"
#include "platform/Clock.h"
#include "platform/Log.h"
#include "platform/ServiceAddress.h"
#include "platform/SettingsStore.h"
#include "projects/APIKeyCache.h"
#include "projects/ProjectDirectoryManager.h"
#include "projects/ProjectManager.h"
#include "transcript_store/TranscriptDatabase.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <limits>

namespace zelvora {

// Setting keys under which the service's choices persist; the constructor reads them back.
const QString KeyMomentsService::aiServiceKey = QStringLiteral("key_moments_ai_service");
const QString KeyMomentsService::selectedModelKey = QStringLiteral("key_moments_selected_model");
const QString KeyMomentsService::useSimplifiedQuoteMatchingKey = QStringLiteral("key_moments_use_simplified_quote_matching");
const QString KeyMomentsService::useChunkingKey = QStringLiteral("key_moments_use_chunking");
const QString KeyMomentsService::useQuoteMatchingKey = QStringLiteral("key_moments_use_quote_matching");
const QString KeyMomentsService::baseUrlSettingsKey = QStringLiteral("Zelvora.openRouterBaseURL");
const QString KeyMomentsService::defaultOpenRouterBaseURL = QStringLiteral("https://openrouter.ai");
const QString KeyMomentsService::openRouterEndpointPath = QStringLiteral("/api/v1/chat/completions");

namespace {

QString boolText(bool on) { return on ? QStringLiteral("true") : QStringLiteral("false"); }

// A value is returned only when the stored variant is a real bool. A missing key, or any other
// stored type (for example the string "true"), gives nothing, so the caller's default applies.
std::optional<bool> storedBool(SettingsStore& settings, const QString& key)
{
    const QVariant value = settings.value(key);
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    return std::nullopt;
}

} // namespace

// Wires the service to the process-wide singletons; tests pass their own Dependencies to the other
// constructor.
KeyMomentsService::Dependencies KeyMomentsService::standardDependencies()
{
    Dependencies deps;
    deps.settings = &SettingsStore::shared();
    // The process's one OpenRouter key: a request waits (on its worker) for the keyring's first
    // answer; a save updates every user of the key.
    deps.openRouterKey = [] { return APIKeyCache::shared(KeychainManager::APIProvider::openRouter).waitForKey(); };
    deps.storeOpenRouterKey = [](const QString& key) {
        return APIKeyCache::shared(KeychainManager::APIProvider::openRouter).storeNow(key).ok();
    };
    deps.database = &TranscriptDatabase::shared();
    deps.projectDirectory = [](const QString& projectId) {
        return ProjectDirectoryManager::shared().getProjectDirectory(projectId, "KeyMomentsService");
    };
    deps.projectExists = [](const QString& projectId) {
        return ProjectManager::projectExists(ProjectManager::shared().projectsFromAnyThread(), projectId);
    };
    deps.documentsDirectory = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    deps.clock = Clock::system();
    deps.http = &HttpClient::shared();
    return deps;
}

KeyMomentsService::KeyMomentsService()
    : KeyMomentsService(standardDependencies())
{
}

// A null clock or HTTP client in the dependencies falls back to the system clock and the shared
// client.
KeyMomentsService::KeyMomentsService(Dependencies dependencies)
    : m_deps(std::move(dependencies))
    , m_clock(m_deps.clock ? m_deps.clock : Clock::system())
    , m_http(m_deps.http ? m_deps.http : &HttpClient::shared())
    , m_backups(AIDocumentBackups::Dependencies{m_deps.projectDirectory, m_deps.documentsDirectory, m_deps.clock})
    , m_chunkPool(std::make_unique<QThreadPool>())
{
    // Zero or a negative count falls back to `defaultMaxConcurrentChunks`.
    m_chunkPool->setMaxThreadCount(m_deps.maxConcurrentChunks > 0 ? m_deps.maxConcurrentChunks : defaultMaxConcurrentChunks);
    // The settings pointer is filled in here, so every setter below can dereference
    // `m_deps.settings` without a null check.
    SettingsStore& settings = m_deps.settings ? *m_deps.settings : SettingsStore::shared();
    m_deps.settings = &settings;
    // The same base address as the assistant's; a full endpoint stored earlier still works.
    const QString address = m_deps.openRouterBaseURL.trimmed().isEmpty() ? settings.stringValue(baseUrlSettingsKey, defaultOpenRouterBaseURL)
                                                                          : m_deps.openRouterBaseURL;
    // Built once, so a later change to the base-address setting takes effect only for a newly
    // constructed service.
    m_openRouterEndpoint = ServiceAddress::endpoint(address, defaultOpenRouterBaseURL, openRouterEndpointPath);

    // The claude type's own model list holds this single entry, so `setModel` under that type
    // accepts only this id.
    m_claudeModels = {{KeyMomentsModelCatalog::defaultClaudeModel, QStringLiteral("Claude 3.7 Sonnet")}};
    m_currentClaudeModel = KeyMomentsModelCatalog::defaultClaudeModel;
    // Both catalogues read and write the same "openrouter_selected_model" setting, but each caches
    // its own current model. A change through one does not reach the other's cache.
    m_claudeCatalog = std::make_unique<KeyMomentsModelCatalog>(settings);
    m_openAICatalog = std::make_unique<KeyMomentsModelCatalog>(settings);

    // Any stored text other than "OpenAI", including none, leaves the type the member was
    // initialised with.
    const QString service = settings.stringValue(aiServiceKey);
    if (service == QLatin1String("OpenAI"))
        m_selectedServiceType = AIServiceType::openAI;
    // The claude type's model is restored only when the stored id is in `m_claudeModels`;
    // otherwise the default from above stays.
    const QString model = settings.stringValue(selectedModelKey);
    for (const Model& entry : m_claudeModels) {
        if (entry.first == model)
            m_currentClaudeModel = model;
    }
    // Both switches default to on when never stored, or when stored as a non-bool.
    m_useSimplifiedQuoteMatching = storedBool(settings, useSimplifiedQuoteMatchingKey).value_or(true);
    m_useChunking = storedBool(settings, useChunkingKey).value_or(true);
    kmInfo(QStringLiteral("🔄 KeyMomentsService initialized, service: ") + displayName(m_selectedServiceType)
           + QStringLiteral(", quote matching: false, simplified quote matching: ") + boolText(m_useSimplifiedQuoteMatching)
           + QStringLiteral(", chunking: ") + boolText(m_useChunking));
}

KeyMomentsService::~KeyMomentsService() = default;

QString KeyMomentsService::displayName(AIServiceType type)
{
    return type == AIServiceType::claude ? QStringLiteral("Claude (Anthropic)") : QStringLiteral("GPT (OpenAI)");
}

QString KeyMomentsService::rawValue(AIServiceType type)
{
    return type == AIServiceType::claude ? QStringLiteral("Claude") : QStringLiteral("OpenAI");
}

// Lower-cased type name ("claude" or "openai"), used to tag the backup files written below.
QString KeyMomentsService::serviceWord() const { return rawValue(m_selectedServiceType).toLower(); }

// Picks the catalogue used for each type; `setServiceType` acts on the one for the new type.
KeyMomentsModelCatalog* KeyMomentsService::catalog(AIServiceType type) const
{
    return type == AIServiceType::claude ? m_claudeCatalog.get() : m_openAICatalog.get();
}

// ---- Settings ------------------------------------------------------------------------------

void KeyMomentsService::setUseSimplifiedQuoteMatching(bool on)
{
    m_useSimplifiedQuoteMatching = on;
    // Persisted at once, so the next constructed service starts with the same choice.
    m_deps.settings->setValue(useSimplifiedQuoteMatchingKey, on);
    kmInfo(QStringLiteral("✅ Set simplified quote matching to: ") + boolText(on));
}

void KeyMomentsService::setUseChunking(bool on)
{
    m_useChunking = on;
    m_deps.settings->setValue(useChunkingKey, on);
    kmInfo(QStringLiteral("✅ Set chunking to: ") + boolText(on));
}

void KeyMomentsService::setUseQuoteMatching(bool)
{
    m_deps.settings->setValue(useQuoteMatchingKey, false);
    kmPlain(QStringLiteral("ℹ️ ✅ Quote matching is permanently disabled as per requirements"));
}

// ---- Model choice --------------------------------------------------------------------------

void KeyMomentsService::setServiceType(AIServiceType type)
{
    // The type is stored as its raw value ("Claude"/"OpenAI"), which is the text the constructor
    // compares against.
    m_selectedServiceType = type;
    m_deps.settings->setValue(aiServiceKey, rawValue(type));
    // Makes the catalogue's current model belong to the new family, replacing it with that
    // family's default if needed.
    catalog(type)->setServiceType(type == AIServiceType::claude ? KeyMomentsModelCatalog::Family::claude
                                                                : KeyMomentsModelCatalog::Family::openAI);
    kmInfo(QStringLiteral("✅ Set AI service to: ") + displayName(type));
}

// Filters the full catalogue by a family substring of the id. Under the openAI type,
// "openai/gpt-4-turbo" is kept and every "anthropic/…" id is dropped.
QList<KeyMomentsService::Model> KeyMomentsService::getAvailableModels() const
{
    const QString family = m_selectedServiceType == AIServiceType::claude ? QStringLiteral("anthropic") : QStringLiteral("openai");
    QList<Model> models;
    for (const Model& model : KeyMomentsModelCatalog::availableModels()) {
        if (model.first.contains(family))
            models.append(model);
    }
    return models;
}

// The openAI type delegates to its catalogue, including that catalogue's fallback for unknown ids.
// The claude type accepts only ids in `m_claudeModels`, and an unknown id there changes nothing.
void KeyMomentsService::setModel(const QString& id)
{
    if (m_selectedServiceType == AIServiceType::openAI) {
        m_openAICatalog->setModel(id);
        kmInfo(QStringLiteral("✅ Delegated model setting to OpenAI service: ") + id);
        return;
    }
    for (const Model& model : m_claudeModels) {
        if (model.first == id) {
            m_currentClaudeModel = id;
            m_deps.settings->setValue(selectedModelKey, id);
            kmInfo(QStringLiteral("✅ Set Claude model to: ") + id);
            return;
        }
    }
    kmWarning(QStringLiteral("⚠️ Invalid Claude model ID: ") + id);
}

QString KeyMomentsService::getCurrentModel() const
{
    // Reports the model the next request would be based on, although an openAI-type request sends
    // `openAIModelID()`, which may differ.
    return m_selectedServiceType == AIServiceType::claude ? m_currentClaudeModel : m_openAICatalog->getCurrentModel();
}

QString KeyMomentsService::openAIModelID() const
{
    // The catalogue's model is shared with other model choices and may belong to the other
    // family; an OpenAI-type request never goes out with a Claude model.
    const QString model = m_openAICatalog->getCurrentModel();
    if (model.contains(QLatin1String("anthropic")))
        return KeyMomentsModelCatalog::defaultOpenAIModel;
    // A bare name gains the provider prefix: "gpt-4o" becomes "openai/gpt-4o", while
    // "openai/gpt-4o" is sent as it is.
    return model.contains(QLatin1Char('/')) ? model : QStringLiteral("openai/") + model;
}

// ---- Key -----------------------------------------------------------------------------------

bool KeyMomentsService::hasAPIKey() const
{
    // Runs the key lookup synchronously. With the standard dependencies, this waits for the key
    // cache's first answer.
    return keyCheck()() == APIKeyLookup::Outcome::found;
}

std::function<APIKeyLookup::Outcome()> KeyMomentsService::keyCheck() const
{
    // The reader is captured by copy. Without a reader, the check reports the key as absent.
    return [read = m_deps.openRouterKey] { return read ? read().outcome() : APIKeyLookup::Outcome::absent; };
}

bool KeyMomentsService::setAPIKey(const QString& key)
{
    // Fails when no store function was supplied; otherwise it reports whether the store succeeded.
    return m_deps.storeOpenRouterKey && m_deps.storeOpenRouterKey(key);
}

bool KeyMomentsService::testAPIKey()
{
    // An unreadable key and an absent key both end the test as false, without a request.
    const std::optional<QString> key = m_deps.openRouterKey ? m_deps.openRouterKey().optionalKey() : std::nullopt;
    if (!key || key->isEmpty())
        return false;
    // This sends the catalogue's current model as it is, not the id made by `openAIModelID`.
    const QString model = m_selectedServiceType == AIServiceType::claude ? m_currentClaudeModel : m_openAICatalog->getCurrentModel();
    QJsonObject body{{QStringLiteral("model"), model},
                     {QStringLiteral("max_tokens"), m_selectedServiceType == AIServiceType::claude ? 20 : 10},
                     {QStringLiteral("messages"),
                      QJsonArray{QJsonObject{{QStringLiteral("role"), QStringLiteral("system")},
                                             {QStringLiteral("content"), QStringLiteral("You are a helpful assistant.")}},
                                 QJsonObject{{QStringLiteral("role"), QStringLiteral("user")},
                                             {QStringLiteral("content"), QStringLiteral("Test API key validity with a short response.")}}}}};
    if (m_selectedServiceType == AIServiceType::openAI) {
        // The OpenAI family tests the key as the assistant's backend does: one user message.
        body = QJsonObject{{QStringLiteral("model"), model},
                           {QStringLiteral("max_tokens"), 20},
                           {QStringLiteral("messages"),
                            QJsonArray{QJsonObject{{QStringLiteral("role"), QStringLiteral("user")},
                                                   {QStringLiteral("content"), QStringLiteral("Test API key validity with a short response.")}}}}};
    }
    HttpRequest request;
    request.method = "POST";
    request.url = m_openRouterEndpoint;
    // 60 seconds. Redirects are not followed, so a 3xx reply counts as a failed test below.
    request.timeoutMs = 60000;
    request.followRedirects = false;
    request.headers = {{"Content-Type", "application/json"}, {"Authorization", "Bearer " + key->toUtf8()}, {"HTTP-Referer", "Zelvora/1.0"}};
    request.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
    const HttpResponse response = m_http->send(request);
    // Only transport failures are logged; any HTTP status outside 200–299 returns false silently.
    if (response.transportError) {
        kmError(QStringLiteral("❌ API key test failed: ") + response.errorString);
        return false;
    }
    return response.statusCode >= 200 && response.statusCode < 300;
}

void KeyMomentsService::sendMessage(const QString&)
{
    // Always throws a `serverError`-kind KeyMomentsError.
    throw KeyMomentsError(KeyMomentsError::Kind::serverError, QStringLiteral("Not implemented for key moments service"));
}

// ---- Extraction ----------------------------------------------------------------------------

AIKeyMomentSections KeyMomentsService::extractKeyMoments(const QString& transcript, const QString& projectID, int audioTrack,
                                                         const std::optional<QString>& userContext, CancelFlag cancel)
{
    // Runs one whole extraction and returns the sections it stored. Order: key check, segment
    // read, duration estimate, then the chunked path or a single request, quote verification,
    // cancel check and save. Every failure surfaces as a thrown KeyMomentsError.
    kmInfo(QStringLiteral("🔍 Starting key moments extraction for project %1, track %2").arg(projectID).arg(audioTrack));
    // The key is checked before any database or file access, so a missing key fails fast. The
    // three lookup outcomes map to three distinct results.
    switch (keyCheck()()) {
    case APIKeyLookup::Outcome::found:
        break;
    case APIKeyLookup::Outcome::absent:
        throw KeyMomentsError(KeyMomentsError::Kind::apiKeyMissing);
    case APIKeyLookup::Outcome::unreadable:
        throw KeyMomentsError(KeyMomentsError::Kind::apiKeyUnreadable);
    }
    // Without a database the segment list is empty. That turns off quote verification below, and
    // it is also what the chunking decision sees.
    const TranscriptSegments segments = m_deps.database ? m_deps.database->getTranscriptSegments(projectID, audioTrack) : TranscriptSegments();
    const std::optional<double> duration = getVideoDuration(projectID, audioTrack);

    // The chunked path runs its own verification and save, so its result is returned as it is.
    if (m_useChunking && m_chunkingService.shouldUseChunking(segments, chunkingThresholdSeconds, duration))
        return extractWithChunking(segments, projectID, audioTrack, userContext, cancel);

    AIKeyMomentSections sections;
    try {
        // Each request starts with a retry count of 0. Retries in `handleReply` count up from
        // there, to at most `maxRetries`.
        sections = m_selectedServiceType == AIServiceType::claude
                       ? requestClaudeKeyMoments(transcript, projectID, audioTrack, userContext, 0, cancel)
                       : requestOpenAIKeyMoments(transcript, projectID, audioTrack, userContext, 0, cancel);
    } catch (const KeyMomentsError& error) {
        // The error is logged here and rethrown unchanged for the caller.
        kmError(QStringLiteral("❌ Key moments extraction failed: ") + error.localizedDescription());
        throw;
    }
    // Both branches call the same verifier; `useQuoteMatching()` only changes the log line and
    // takes precedence.
    if (useQuoteMatching() && !segments.isEmpty()) {
        kmPlain(QStringLiteral("ℹ️ 🔍 Verifying timestamps with quote matching (legacy method)"));
        sections = verifyTimestampsWithQuotes(sections, segments);
    } else if (m_useSimplifiedQuoteMatching && !segments.isEmpty()) {
        sections = verifyTimestampsWithQuotes(sections, segments);
    }
    // A cancel that came with or after the answer still keeps the earlier moments.
    if (cancel && cancel->load()) {
        kmError(QStringLiteral("❌ Network error: The extraction was cancelled."));
        throw KeyMomentsError(KeyMomentsError::Kind::networkError, QStringLiteral("The extraction was cancelled."));
    }
    // When the result has no sections, saving returns true without touching the stored rows, so
    // the earlier moments remain.
    if (!saveKeyMomentsToDatabase(sections, projectID, audioTrack))
        throw KeyMomentsError(KeyMomentsError::Kind::storageFailed);
    return sections;
}

// Estimates the media length in seconds. It tries the project's metadata.json "duration" first: a
// positive value is used, capped at 86400 (24 hours). Next it tries 1.05 times the latest finite
// segment end, with the same cap. Last comes latest end + 5. It returns nothing only when the
// metadata gives no usable value and there are no segments.
std::optional<double> KeyMomentsService::getVideoDuration(const QString& projectID, int audioTrack) const
{
    kmInfo(QStringLiteral("🔍 Getting actual video duration for project %1, track %2").arg(projectID).arg(audioTrack));
    const QString folder = m_deps.projectDirectory ? m_deps.projectDirectory(projectID) : QString();
    const QString path = folder.isEmpty() ? QString() : QDir(folder).filePath(QStringLiteral("metadata.json"));
    if (path.isEmpty() || !QFileInfo::exists(path)) {
        kmWarning(QStringLiteral("⚠️ metadata.json not found at path: ") + path);
    } else {
        QFile file(path);
        QJsonParseError parseError{};
        QJsonDocument document;
        if (!file.open(QIODevice::ReadOnly)) {
            kmWarning(QStringLiteral("⚠️ Error reading metadata.json: ") + file.errorString());
        } else if ((document = QJsonDocument::fromJson(file.readAll(), &parseError)), parseError.error != QJsonParseError::NoError) {
            kmWarning(QStringLiteral("⚠️ Error reading metadata.json: ") + parseError.errorString());
        } else if (document.isObject() && document.object().value(QStringLiteral("duration")).isDouble()) {
            const double d = document.object().value(QStringLiteral("duration")).toDouble();
            kmInfo(QStringLiteral("✅ Found video duration in metadata: ") + kmNumber(d) + QStringLiteral("s"));
            // Zero or a negative duration is not used; it moves on to the transcript estimate.
            if (!(d > 0)) {
                kmWarning(QStringLiteral("⚠️ Invalid duration in metadata: ") + kmNumber(d) + QStringLiteral("s, will cross-reference"));
            } else if (d >= 86400) {
                kmWarning(QStringLiteral("⚠️ Unusually large duration in metadata: ") + kmNumber(d) + QStringLiteral("s, capping at 24 hours"));
                return 86400.0;
            } else {
                return d;
            }
        }
    }

    // Cross-reference with the transcript's own times (seconds as stored).
    auto latestEnd = [](const TranscriptSegments& segments) {
        double latest = 0.0;
        for (const TranscriptSegment& segment : segments) {
            // Non-finite ends are ignored, so a broken segment cannot make the estimate infinite.
            if (std::isfinite(segment.endTime) && segment.endTime > latest)
                latest = segment.endTime;
        }
        return latest;
    };
    kmPlain(QStringLiteral("ℹ️ 🔄 Cross-referencing with transcript timestamps"));
    const TranscriptSegments segments = m_deps.database ? m_deps.database->getTranscriptSegments(projectID, audioTrack) : TranscriptSegments();
    if (segments.isEmpty()) {
        kmPlain(QStringLiteral("⚠️ ⚠️ No transcript segments found for duration estimation"));
    } else {
        const double latest = latestEnd(segments);
        // For example, a latest end of 600 s gives an estimate of 630 s.
        const double estimate = latest * 1.05;
        kmInfo(QStringLiteral("📊 Estimated duration from transcript: ") + kmNumber(estimate) + QStringLiteral("s (latest timestamp: ")
               + kmNumber(latest) + QStringLiteral("s)"));
        if (estimate > 0) {
            if (estimate >= 86400) {
                kmWarning(QStringLiteral("⚠️ Unusually large estimated duration: ") + kmNumber(estimate) + QStringLiteral("s, capping at 24 hours"));
                return 86400.0;
            }
            return estimate;
        }
        // Reached when every end is zero, negative or not finite, so `latest` stayed 0.
        kmWarning(QStringLiteral("⚠️ Invalid estimated duration: ") + kmNumber(estimate) + QStringLiteral("s, using fallback"));
    }
    kmPlain(QStringLiteral("⚠️ ⚠️ Using fallback duration estimation method"));
    if (segments.isEmpty())
        return std::nullopt;
    // With segments present, this reaches 5 s when every end was unusable (0 + 5).
    return latestEnd(segments) + 5.0;
}

// Runs one request per time-based chunk, all queued at once on `m_chunkPool`, and blocks until
// each has finished. It then merges the results in chunk order, verifies them against the whole
// transcript and saves them once. The first chunk failure, or the caller's cancel, raises
// `groupCancel`, which each running request sees.
AIKeyMomentSections KeyMomentsService::extractWithChunking(const TranscriptSegments& segments, const QString& projectID, int audioTrack,
                                                           const std::optional<QString>& userContext, CancelFlag cancel)
{
    kmInfo(QStringLiteral("🧩 Starting key moments extraction with chunking"));
    const QList<TimeBasedChunkingService::TranscriptChunk> chunks = m_chunkingService.divideIntoChunks(segments, true);
    const qsizetype count = chunks.size();
    kmInfo(QStringLiteral("🧩 Created %1 chunks for processing").arg(count));

    // All chunk requests run at once; the first failure cancels the others and ends the extraction.
    const CancelFlag groupCancel = makeCancelFlag();
    std::mutex mutex;
    std::condition_variable finished;
    // Counts chunks not yet finished; every path through `runChunk` decrements it exactly once,
    // under `mutex`.
    qsizetype running = count;
    std::optional<KeyMomentsError> firstError;
    QList<TimeBasedChunkingService::ChunkResult> results;
    // Read once, so a `setServiceType` call during the run cannot mix types across chunks.
    const AIServiceType type = m_selectedServiceType;

    auto runChunk = [&](qsizetype index) {
        if (groupCancel->load()) {
            // Cancelled or failed while this chunk waited for a thread: it ends without a request.
            std::lock_guard lock(mutex);
            --running;
            finished.notify_all();
            return;
        }
        const TimeBasedChunkingService::TranscriptChunk& chunk = chunks.at(index);
        kmInfo(QStringLiteral("🧩 Processing chunk %1/%2: %3s - %4s")
                   .arg(index + 1)
                   .arg(count)
                   .arg(QString::number(chunk.startTime, 'f', 2), QString::number(chunk.endTime, 'f', 2)));
        // Each chunk gets the user's context. When the chunk carries a summary, a header with its
        // index, its time range and that summary is appended.
        QString context = userContext.value_or(QString());
        if (chunk.summary) {
            context += QStringLiteral("\n\nCHUNK INFO: This is chunk %1 of %2, covering time range [%3] to [%4].\n\n")
                           .arg(index + 1)
                           .arg(count)
                           .arg(TimeBasedChunkingService::displayTime(chunk.startTime), TimeBasedChunkingService::displayTime(chunk.endTime))
                       + *chunk.summary;
        }
        std::optional<AIKeyMomentSections> sections;
        std::optional<KeyMomentsError> error;
        try {
            // Each request gets `groupCancel`, not the caller's flag, so a failure elsewhere also
            // cuts short its rate-limit and retry waits.
            sections = type == AIServiceType::claude
                           ? requestClaudeKeyMoments(chunk.formattedTranscript, projectID, audioTrack, context, 0, groupCancel)
                           : requestOpenAIKeyMoments(chunk.formattedTranscript, projectID, audioTrack, context, 0, groupCancel);
        } catch (const KeyMomentsError& e) {
            error = e;
        } catch (const std::exception& e) {
            // Any other std::exception becomes a `networkError`, so one failing chunk is reported
            // like the others.
            error = KeyMomentsError(KeyMomentsError::Kind::networkError, QString::fromUtf8(e.what()));
        }
        // Results arrive in completion order, paired with their chunk index; they are sorted back
        // at the merge.
        std::lock_guard lock(mutex);
        if (sections) {
            results.append({index, *sections});
            kmInfo(QStringLiteral("✅ Completed chunk %1/%2 with %3 sections").arg(index + 1).arg(count).arg(sections->size()));
        } else if (!firstError) {
            firstError = error;
            groupCancel->store(true);
        }
        --running;
        finished.notify_all();
    };

    // The service's own threads: a caller that itself runs on a shared pool never waits for
    // chunks queued behind it.
    QList<QFuture<void>> futures;
    // The lambda captures `runChunk` by reference. That is valid because this function waits for
    // every future before its locals go away.
    for (qsizetype i = 0; i < count; ++i)
        futures.append(QtConcurrent::run(m_chunkPool.get(), [&runChunk, i] { runChunk(i); }));
    {
        std::unique_lock lock(mutex);
        while (running > 0) {
            // The 50 ms timeout lets a caller's cancel reach `groupCancel` even while no chunk
            // finishes.
            finished.wait_for(lock, std::chrono::milliseconds(50));
            if (cancel && cancel->load())
                groupCancel->store(true);
        }
    }
    // `running` reaches 0 while a task may still hold the lock. Waiting on the futures makes sure
    // no task still touches `mutex`, `results` or `finished` after return.
    for (QFuture<void>& future : futures)
        future.waitForFinished();
    // A chunk error takes precedence over a plain cancel, so a cancel that made requests fail is
    // reported as that error.
    if (firstError)
        throw *firstError;
    if (cancel && cancel->load())
        throw KeyMomentsError(KeyMomentsError::Kind::networkError, QStringLiteral("The extraction was cancelled."));

    // Puts results back in chunk order; for example, chunks finishing 2, 0, 1 are merged as 0, 1,
    // 2.
    std::stable_sort(results.begin(), results.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    AIKeyMomentSections sections = m_chunkingService.mergeKeyMoments(results);
    if (useQuoteMatching() && !segments.isEmpty()) {
        kmInfo(QStringLiteral("🔍 Verifying timestamps with quote matching (legacy method)"));
        sections = verifyTimestampsWithQuotes(sections, segments);
    } else if (m_useSimplifiedQuoteMatching && !segments.isEmpty()) {
        sections = verifyTimestampsWithQuotes(sections, segments);
    }
    if (!saveKeyMomentsToDatabase(sections, projectID, audioTrack))
        throw KeyMomentsError(KeyMomentsError::Kind::storageFailed);
    // Counted only for the completion log line.
    qsizetype moments = 0;
    for (const AIKeyMomentSection& section : sections)
        moments += section.moments.size();
    kmInfo(QStringLiteral("✅ Completed chunked key moments extraction with %1 sections and %2 moments").arg(sections.size()).arg(moments));
    return sections;
}

// ---- Requests ------------------------------------------------------------------------------

QString KeyMomentsService::systemPrompt(AIServiceType type, const std::optional<QString>& userContext)
{
    // The user's context is quoted into the prompt only when it is present and non-empty.
    QString context;
    if (userContext && !userContext->isEmpty()) {
        context = QStringLiteral("\n\nThe user has provided the following context about this content:\n\"") + *userContext
                  + QStringLiteral("\"\n\nConsider this context carefully when identifying and analyzing key moments.");
    }
    // The claude type adds the explicit output-format block, which the `#SECTION:` check in
    // `handleReply` relies on. The other type gets only the short persona plus context.
    if (type == AIServiceType::claude)
        return KeyMomentPrompts::claudePersona() + context + KeyMomentPrompts::outputFormat();
    return KeyMomentPrompts::shortPersona() + context;
}

QString KeyMomentsService::userMessage(AIServiceType type, const QString& transcript)
{
    // The claude type puts a format reminder and an intro before the transcript; the other type
    // puts its instructions first.
    if (type == AIServiceType::claude)
        return KeyMomentPrompts::formatReminder() + KeyMomentPrompts::transcriptIntro() + transcript;
    return KeyMomentPrompts::instructions() + transcript;
}

// Thin wrapper that fixes the type, so chunks and retries can name the family they call.
AIKeyMomentSections KeyMomentsService::requestClaudeKeyMoments(const QString& transcript, const QString& projectID, int audioTrack,
                                                               const std::optional<QString>& userContext, int retryCount, CancelFlag cancel)
{
    return request(AIServiceType::claude, transcript, projectID, audioTrack, userContext, retryCount, std::move(cancel));
}

AIKeyMomentSections KeyMomentsService::requestOpenAIKeyMoments(const QString& transcript, const QString& projectID, int audioTrack,
                                                               const std::optional<QString>& userContext, int retryCount, CancelFlag cancel)
{
    return request(AIServiceType::openAI, transcript, projectID, audioTrack, userContext, retryCount, std::move(cancel));
}

std::optional<QDateTime> KeyMomentsService::lastRequestTime() const
{
    // Read under the same mutex the sender writes it under.
    std::lock_guard lock(m_rateMutex);
    return m_lastRequestTime;
}

// Without a cancel flag it sleeps once. With one, it sleeps in slices of at most 0.1 s and stops
// soon after the flag is raised. A 0.25 s wait runs as 0.1, 0.1 and then about 0.05.
void KeyMomentsService::sleep(double seconds, const CancelFlag& cancel) const
{
    if (!cancel) {
        m_clock->sleepFor(seconds);
        return;
    }
    double left = seconds;
    while (left > 0 && !cancel->load()) {
        const double step = std::min(left, 0.1);
        m_clock->sleepFor(step);
        left -= step;
    }
}

// Waits out the rest of `minTimeBetweenRequests` since the latest recorded send. The time is read
// under the lock, but the sleep runs outside it, so other threads are never blocked on
// `m_rateMutex` while one waits.
void KeyMomentsService::enforceRateLimit(CancelFlag cancel)
{
    std::optional<QDateTime> last;
    {
        std::lock_guard lock(m_rateMutex);
        last = m_lastRequestTime;
    }
    // The first request of a service's life never waits.
    if (!last)
        return;
    // Elapsed time in seconds from the stored send time to now. It is negative when the clock
    // moved back.
    const double elapsed = static_cast<double>(last->msecsTo(m_clock->now())) / 1000.0;
    if (elapsed >= minTimeBetweenRequests)
        return;
    // A clock set back since the previous request never makes the wait longer than the gap.
    const double wait = std::clamp(minTimeBetweenRequests - elapsed, 0.0, minTimeBetweenRequests);
    kmInfo(QStringLiteral("⏱️ Rate limiting: Waiting %1s before next request").arg(QString::number(wait, 'f', 2)));
    sleep(wait, cancel);
}

// Sends one chat-completion request and hands the reply to `handleReply`, which may call back here
// through `retry`. Before sending it rejects a key that is unreadable, missing or empty, then an
// empty transcript. It waits out the rate limit, stops if cancelled, and saves the input backup.
AIKeyMomentSections KeyMomentsService::request(AIServiceType type, const QString& transcript, const QString& projectID, int audioTrack,
                                               const std::optional<QString>& userContext, int retryCount, CancelFlag cancel)
{
    const bool claude = type == AIServiceType::claude;
    // One lookup serves both the check and the request.
    const APIKeyLookup lookup = m_deps.openRouterKey ? m_deps.openRouterKey() : APIKeyLookup();
    if (lookup.isUnreadable()) {
        kmPlain(QStringLiteral("❌ ❌ The OpenRouter API key could not be read from the keyring"));
        throw KeyMomentsError(KeyMomentsError::Kind::apiKeyUnreadable);
    }
    const std::optional<QString> key = lookup.optionalKey();
    if (!key || key->isEmpty()) {
        kmPlain(QStringLiteral("❌ ❌ No OpenRouter API key found"));
        throw KeyMomentsError(KeyMomentsError::Kind::apiKeyMissing);
    }
    kmInfo(QStringLiteral("✅ OpenRouter API key validated (length: %1)").arg(key->size()));
    if (transcript.isEmpty()) {
        kmPlain(QStringLiteral("❌ ❌ Empty transcript provided"));
        throw KeyMomentsError(KeyMomentsError::Kind::transcriptMissing);
    }
    // The cancel check comes after the wait, so a cancel during the wait ends the request before
    // anything is sent.
    enforceRateLimit(cancel);
    if (cancel && cancel->load()) {
        kmError(QStringLiteral("❌ Network error: The request was cancelled."));
        throw KeyMomentsError(KeyMomentsError::Kind::networkError, QStringLiteral("The request was cancelled."));
    }
    // The transcript is handed to the backups before the request goes out, so even a failed
    // attempt has been recorded.
    saveInputTranscript(transcript, projectID, audioTrack);

    HttpRequest request;
    request.method = "POST";
    request.url = m_openRouterEndpoint;
    request.timeoutMs = 60000;
    request.followRedirects = false;
    request.headers = {{"Content-Type", "application/json"}, {"Authorization", "Bearer " + key->toUtf8()}, {"HTTP-Referer", "Zelvora/1.0"}};
    const QString system = systemPrompt(type, userContext);
    const QString user = userMessage(type, transcript);
    kmPlain(claude ? QStringLiteral("ℹ️ 📝 Created enhanced system prompt for key moments extraction")
                   : QStringLiteral("ℹ️ 📝 Created enhanced system prompt for OpenAI key moments extraction"));
    // The claude type asks for up to 8192 tokens and the other for 4096. The model comes from
    // `m_currentClaudeModel` or from `openAIModelID()`.
    const QJsonObject body{
        {QStringLiteral("model"), claude ? m_currentClaudeModel : openAIModelID()},
        {QStringLiteral("max_tokens"), claude ? 8192 : 4096},
        {QStringLiteral("messages"), QJsonArray{QJsonObject{{QStringLiteral("role"), QStringLiteral("system")}, {QStringLiteral("content"), system}},
                                                QJsonObject{{QStringLiteral("role"), QStringLiteral("user")}, {QStringLiteral("content"), user}}}},
        {QStringLiteral("temperature"), 0.7},
    };
    kmPlain(claude ? QStringLiteral("ℹ️ 🔄 Sending API request to OpenRouter (Claude model)")
                   : QStringLiteral("ℹ️ 🔄 Sending API request to OpenRouter (OpenAI model)"));
    request.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
    {
        std::lock_guard lock(m_rateMutex);
        m_lastRequestTime = m_clock->now();
    }
    const HttpResponse response = m_http->send(request, {}, cancel);
    // A status of 0 is treated as no reply, even without a transport error.
    if (response.transportError || response.statusCode == 0) {
        const QString description = response.errorString.isEmpty() ? QStringLiteral("No reply from the server.") : response.errorString;
        kmError(QStringLiteral("❌ Network error: ") + description);
        throw KeyMomentsError(KeyMomentsError::Kind::networkError, description);
    }
    return handleReply(type, response, transcript, projectID, audioTrack, userContext, retryCount, std::move(cancel));
}

// Waits `initialRetryDelaySeconds * 2^retryCount`, then repeats the whole request with the count
// one higher: the delay doubles from d to 2d to 4d. Each retry goes through the key lookup, rate
// limit and input backup again.
AIKeyMomentSections KeyMomentsService::retry(AIServiceType type, const QString& transcript, const QString& projectID, int audioTrack,
                                             const std::optional<QString>& userContext, int retryCount, CancelFlag cancel)
{
    const double delay = initialRetryDelaySeconds * std::pow(2.0, retryCount);
    kmInfo(QStringLiteral("⏱️ Retry attempt %1/%2 - waiting %3 seconds").arg(retryCount + 1).arg(maxRetries).arg(QString::number(delay, 'f', 1)));
    sleep(delay, cancel);
    // A cancel during the backoff ends the retry chain with a `networkError`, not with the server
    // error that started it.
    if (cancel && cancel->load()) {
        kmError(QStringLiteral("❌ Network error: The request was cancelled."));
        throw KeyMomentsError(KeyMomentsError::Kind::networkError, QStringLiteral("The request was cancelled."));
    }
    return type == AIServiceType::claude ? requestClaudeKeyMoments(transcript, projectID, audioTrack, userContext, retryCount + 1, cancel)
                                         : requestOpenAIKeyMoments(transcript, projectID, audioTrack, userContext, retryCount + 1, cancel);
}

// Turns an HTTP reply into sections or a KeyMomentsError. A 2xx status is parsed. A 529 for the
// claude type and any 5xx are retried up to `maxRetries`. A 429 fails at once. A 401 is reported
// as a missing key. Other 4xx replies carry the server's message. Any other status is retried,
// then becomes a server error.
AIKeyMomentSections KeyMomentsService::handleReply(AIServiceType type, const HttpResponse& response, const QString& transcript,
                                                   const QString& projectID, int audioTrack, const std::optional<QString>& userContext,
                                                   int retryCount, CancelFlag cancel)
{
    const bool claude = type == AIServiceType::claude;
    const int status = response.statusCode;
    if (status >= 200 && status <= 299) {
        kmInfo(QStringLiteral("✅ Received successful response with status code: %1").arg(status));
        kmInfo((claude ? QStringLiteral("🔍 Parsing Claude response data (") : QStringLiteral("🔍 Parsing OpenAI response data ("))
               + QString::number(response.body.size()) + QStringLiteral(" bytes)"));
        QJsonParseError parseError{};
        const QJsonDocument document = QJsonDocument::fromJson(response.body, &parseError);
        if (parseError.error != QJsonParseError::NoError) {
            kmError(QStringLiteral("❌ Response processing error: ") + parseError.errorString());
            throw KeyMomentsError(KeyMomentsError::Kind::responseParsingFailed, parseError.errorString());
        }
        // Reading through a missing or wrong-typed JSON member gives an undefined value, so
        // `content` can be computed first. The one check below then rejects every malformed shape.
        const QJsonArray choices = document.object().value(QStringLiteral("choices")).toArray();
        const QJsonValue content = choices.isEmpty() ? QJsonValue()
                                                     : choices.first().toObject().value(QStringLiteral("message")).toObject().value(QStringLiteral("content"));
        if (!document.isObject() || !document.object().value(QStringLiteral("choices")).isArray() || choices.isEmpty()
            || !choices.first().isObject() || !content.isString()) {
            kmPlain(claude ? QStringLiteral("❌ ❌ Could not parse OpenRouter response structure")
                           : QStringLiteral("❌ ❌ Could not parse OpenAI response structure"));
            throw KeyMomentsError(KeyMomentsError::Kind::invalidResponse);
        }
        QString answer = content.toString();
        kmInfo((claude ? QStringLiteral("📄 Claude response preview: ") : QStringLiteral("📄 OpenAI response preview: ")) + kmPrefix(answer, 200)
               + QStringLiteral("..."));
        // Only the claude type's answer may be rewritten, and only when it has no `#SECTION:`
        // header. The other type's answer is only checked and is parsed as it came.
        if (claude) {
            if (!answer.contains(QStringLiteral("#SECTION:"))) {
                kmPlain(QStringLiteral("⚠️ ⚠️ Response doesn't contain any #SECTION: headers. Attempting to fix format..."));
                const QString rewritten = reformatResponse(answer);
                // The stand-in moment for an unreadable answer is never taken for a real one.
                if (rewritten.contains(QStringLiteral("#SECTION:")) && rewritten != KeyMomentReplyChecker::placeholder()) {
                    answer = rewritten;
                    kmPlain(QStringLiteral("ℹ️ ✅ Successfully reformatted response to include section headers"));
                } else {
                    kmPlain(QStringLiteral("⚠️ ⚠️ Response format validation failed. Will attempt to parse anyway."));
                }
            }
        } else if (!validateResponseFormat(answer)) {
            kmPlain(QStringLiteral("⚠️ ⚠️ Response format validation failed. Will attempt to parse anyway."));
        }
        // The backup holds the answer as it is parsed, after any rewrite.
        saveAIResponse(answer, projectID, audioTrack);
        try {
            // Parser errors are converted, so callers see only KeyMomentsError.
            return m_keyMomentParser.parseResponse(answer, extractQuotes());
        } catch (const KeyMomentParser::ParserError& error) {
            kmError(QStringLiteral("❌ Response processing error: ") + error.errorDescription());
            throw KeyMomentsError::parsingFailed(error);
        }
    }
    // A 529 is retried only for the claude type. For the openAI type it falls into the 5xx branch
    // below, which retries as well.
    if (status == 529 && claude) {
        kmPlain(QStringLiteral("❌ ❌ Server overloaded (529)"));
        if (retryCount < maxRetries)
            return retry(type, transcript, projectID, audioTrack, userContext, retryCount, cancel);
        kmError(QStringLiteral("❌ Max retries (%1) reached for server overload").arg(maxRetries));
        throw KeyMomentsError(KeyMomentsError::Kind::serverOverloaded);
    }
    if (status == 429) {
        kmPlain(QStringLiteral("❌ ❌ Rate limit exceeded (429)"));
        throw KeyMomentsError(KeyMomentsError::Kind::rateLimitExceeded);
    }
    if (status == 401) {
        kmPlain(QStringLiteral("❌ ❌ Authentication error (401)"));
        // A rejected key is reported with the same kind as a missing one.
        throw KeyMomentsError(KeyMomentsError::Kind::apiKeyMissing);
    }
    if (status >= 500 && status <= 599) {
        kmError(QStringLiteral("❌ Server error (%1)").arg(status));
        if (retryCount < maxRetries)
            return retry(type, transcript, projectID, audioTrack, userContext, retryCount, cancel);
        const QString message = QStringLiteral("Server returned status code %1 and max retries reached").arg(status);
        kmError(message);
        throw KeyMomentsError(KeyMomentsError::Kind::serverError, message);
    }
    if (status >= 400 && status <= 499) {
        // A body that is not JSON yields an empty object here, which leads to the generic message
        // below.
        const QJsonValue message = QJsonDocument::fromJson(response.body).object().value(QStringLiteral("error")).toObject().value(QStringLiteral("message"));
        if (message.isString()) {
            const QString text = message.toString();
            kmError(QStringLiteral("❌ Client error (%1): ").arg(status) + text);
            // The two types match different phrases: "context length" for the claude type,
            // "maximum context length" for the other.
            if (text.contains(claude ? QStringLiteral("context length") : QStringLiteral("maximum context length")))
                throw KeyMomentsError(KeyMomentsError::Kind::contextLengthExceeded);
            throw KeyMomentsError(KeyMomentsError::Kind::serverError, text);
        }
        const QString text = QStringLiteral("Server returned status code %1").arg(status);
        kmError(text);
        throw KeyMomentsError(KeyMomentsError::Kind::serverError, text);
    }
    const QString message = QStringLiteral("Unexpected status code: %1").arg(status);
    kmError(message);
    // Statuses outside the handled ranges, such as a 3xx that was not followed, are retried like
    // server errors.
    if (retryCount < maxRetries)
        return retry(type, transcript, projectID, audioTrack, userContext, retryCount, cancel);
    throw KeyMomentsError(KeyMomentsError::Kind::serverError, message);
}

// ---- Quote matching ------------------------------------------------------------------------

AIKeyMomentSections KeyMomentsService::verifyTimestampsWithQuotes(const AIKeyMomentSections& sections, const TranscriptSegments& segments) const
{
    const QChar qm(u'"');
    kmPlain(QStringLiteral("ℹ️ 🔍 Verifying timestamps with simplified quote matching"));
    QList<AIKeyMoment> quoted;
    for (const AIKeyMomentSection& section : sections) {
        for (const AIKeyMoment& moment : section.moments) {
            if (moment.hasQuote())
                quoted.append(moment);
        }
    }
    // No quoted moment means nothing to match against, so the sections come back as given.
    if (quoted.isEmpty()) {
        kmPlain(QStringLiteral("⚠️ ⚠️ No quotes found for timestamp verification"));
        return sections;
    }
    kmPlain(QStringLiteral("ℹ️ 📋 Sample quotes for matching:"));
    for (qsizetype i = 0; i < std::min<qsizetype>(3, quoted.size()); ++i) {
        kmInfo(QStringLiteral("  %1. ").arg(i + 1) + qm + kmPrefix(*quoted.at(i).quote, 50) + QStringLiteral("...") + qm + QStringLiteral(" at ")
               + kmNumber(quoted.at(i).timestamp) + QStringLiteral("s"));
    }
    if (!segments.isEmpty()) {
        kmPlain(QStringLiteral("ℹ️ 📋 Sample transcript segments:"));
        for (qsizetype i = 0; i < std::min<qsizetype>(3, segments.size()); ++i) {
            kmInfo(QStringLiteral("  %1. ").arg(i + 1) + qm + kmPrefix(segments.at(i).text, 50) + QStringLiteral("...") + qm
                   + QStringLiteral(" at ") + kmNumber(segments.at(i).startTime) + QStringLiteral("s"));
        }
    }
    // Results without an original timestamp are skipped below.
    const QList<SimplifiedQuoteMatching::MatchResult> results = m_simplifiedQuoteMatching.matchQuotes(quoted, segments);
    QHash<double, double> corrections;
    int count = 0;
    for (const SimplifiedQuoteMatching::MatchResult& result : results) {
        if (!result.originalTimestamp)
            continue;
        const double difference = std::fabs(*result.originalTimestamp - result.correctedTimestamp);
        // A difference of 2 s or less is ignored, so a moment at 100 s matched to 101.5 s stays.
        // One matched to 104.5 s moves, because the difference is 4.5 s.
        if (!(difference > 2.0))
            continue;
        // Two quotes with the same original time overwrite each other here; the later result's
        // correction wins.
        corrections.insert(*result.originalTimestamp, result.correctedTimestamp);
        ++count;
        kmInfo(QStringLiteral("✅ Correcting timestamp: ") + kmNumber(*result.originalTimestamp) + QStringLiteral("s → ")
               + kmNumber(result.correctedTimestamp) + QStringLiteral("s (diff: ") + kmNumber(difference) + QStringLiteral("s)"));
        kmInfo(QStringLiteral("   Quote: ") + qm + kmPrefix(result.quote, 50) + QStringLiteral("...") + qm);
        kmInfo(QStringLiteral("   Matched segment: ") + qm + kmPrefix(result.matchedSegment.text, 50) + QStringLiteral("...") + qm);
    }
    kmInfo(QStringLiteral("✅ Simplified quote matching found %1 timestamp corrections out of %2 quotes").arg(count).arg(quoted.size()));
    if (count == 0)
        return sections;

    AIKeyMomentSections rebuilt;
    for (const AIKeyMomentSection& section : sections) {
        QList<AIKeyMoment> moments;
        for (const AIKeyMoment& moment : section.moments) {
            const auto it = corrections.constFind(moment.timestamp);
            moments.append(it == corrections.cend() ? moment : moment.withTimestamp(*it));
        }
        // Sorting is stable, so moments with equal times keep their order.
        std::stable_sort(moments.begin(), moments.end(), [](const AIKeyMoment& a, const AIKeyMoment& b) { return a.timestamp < b.timestamp; });
        double start = section.startTime;
        double end = section.endTime;
        // For example, moments at 104.5 s and 120 s give a section of 104.5–150 s. An empty
        // section keeps its own start and end.
        if (!moments.isEmpty()) {
            start = moments.first().timestamp;
            end = moments.last().timestamp + 30.0;
        }
        rebuilt.append(AIKeyMomentSection(section.title, moments, start, end));
    }
    std::stable_sort(rebuilt.begin(), rebuilt.end(),
                     [](const AIKeyMomentSection& a, const AIKeyMomentSection& b) { return a.startTime < b.startTime; });
    return rebuilt;
}

// Re-runs quote verification on the moments already stored for a track and writes back any moved
// times. It returns the number of corrected moments, or 0 when there is nothing to match or the
// simplified matcher is off. It returns nothing when the save fails, in which case the stored rows
// are left as they were.
std::optional<int> KeyMomentsService::refreshQuoteMatching(const QString& projectID, int audioTrack)
{
    const QChar qm(u'"');
    kmInfo(QStringLiteral("🔄 Refreshing quote matching for project %1, track %2").arg(projectID).arg(audioTrack));
    // Only logs: a missing folder does not stop the refresh here. The save step checks the folder
    // again.
    if (!projectID.startsWith(QLatin1String("test_project_"))) {
        const QString folder = m_deps.projectDirectory ? m_deps.projectDirectory(projectID) : QString();
        if (folder.isEmpty() || !QFileInfo::exists(folder))
            kmInfo(QStringLiteral("ℹ️ Project directory does not exist for project %1, but proceeding with quote matching refresh anyway.").arg(projectID));
    }
    // An empty track is handled as no moments, like a store that could not be read.
    QList<KeyMomentRow> stored;
    // A read that fails and a track with no rows both become an empty list.
    if (m_deps.database)
        stored = m_deps.database->getKeyMoments(projectID, audioTrack).value_or(QList<KeyMomentRow>());
    const std::optional<QList<KeyMomentRow>> rows = stored.isEmpty() ? std::nullopt : std::make_optional(stored);
    if (!rows) {
        kmPlain(QStringLiteral("⚠️ ⚠️ No key moments found in database (sections is nil)"));
    } else {
        kmInfo(QStringLiteral("📊 Found %1 key moment sections in database").arg(rows->size()));
        for (qsizetype i = 0; i < std::min<qsizetype>(2, rows->size()); ++i) {
            const KeyMomentRow& row = rows->at(i);
            kmInfo(QStringLiteral("📋 Section %1: ").arg(i + 1) + qm + row.section + qm + QStringLiteral(", Time: ") + kmNumber(row.startTime)
                   + QStringLiteral("s - ") + kmNumber(row.endTime) + QStringLiteral("s"));
            kmInfo(QStringLiteral("   Has quotes: ") + (row.summary.contains(qm) ? QStringLiteral("✅") : QStringLiteral("❌")));
            if (row.summary.isEmpty())
                kmPlain(QStringLiteral("⚠️    ⚠️ Section has empty summary"));
            else
                kmInfo(QStringLiteral("   Summary preview: ") + qm + kmPrefix(row.summary, 50) + QStringLiteral("...") + qm);
        }
    }
    const TranscriptSegments segments = m_deps.database ? m_deps.database->getTranscriptSegments(projectID, audioTrack) : TranscriptSegments();
    kmInfo(QStringLiteral("📊 Found %1 transcript segments in database").arg(segments.size()));
    for (qsizetype i = 0; i < std::min<qsizetype>(2, segments.size()); ++i) {
        const TranscriptSegment& segment = segments.at(i);
        kmInfo(QStringLiteral("📝 Segment %1: Time: ").arg(i + 1) + kmNumber(segment.startTime) + QStringLiteral("s - ") + kmNumber(segment.endTime)
               + QStringLiteral("s"));
        if (segment.text.isEmpty())
            kmPlain(QStringLiteral("⚠️    ⚠️ Segment has empty text"));
        else
            kmInfo(QStringLiteral("   Text preview: ") + qm + kmPrefix(segment.text, 50) + QStringLiteral("...") + qm);
    }
    if (!rows || segments.isEmpty()) {
        kmPlain(QStringLiteral("⚠️ ⚠️ No segments or sections found for quote matching refresh"));
        if (segments.isEmpty()) {
            kmError(QStringLiteral("❌ No transcript segments found in database for project %1, track %2").arg(projectID).arg(audioTrack));
            kmPlain(QStringLiteral("ℹ️ ℹ️ Please ensure the project has been transcribed before refreshing quote matching"));
        }
        if (!rows) {
            kmError(QStringLiteral("❌ No key moments found in database for project %1, track %2").arg(projectID).arg(audioTrack));
            kmPlain(QStringLiteral("ℹ️ ℹ️ Please ensure key moments have been generated before refreshing quote matching"));
        }
        return 0;
    }
    if (rows->isEmpty()) {
        kmPlain(QStringLiteral("⚠️ ⚠️ Sections array is empty"));
        return 0;
    }
    // Yields one moment per non-blank summary line. Each moment takes its row's start time, so
    // rows with several lines give several moments at the same time.
    const QList<AIKeyMoment> moments = keyMomentsFromDatabaseRecords(*rows);
    kmInfo(QStringLiteral("🔍 Extracted %1 moments from database records").arg(moments.size()));
    const auto quotedCount = std::count_if(moments.begin(), moments.end(), [](const AIKeyMoment& m) { return m.hasQuote(); });
    kmInfo(QStringLiteral("📊 Found %1 moments with quotes out of %2 total moments").arg(quotedCount).arg(moments.size()));
    if (quotedCount == 0) {
        kmPlain(QStringLiteral("⚠️ ⚠️ No moments with quotes found - quote matching requires quotes"));
        return 0;
    }
    AIKeyMomentSections sections;
    if (m_useSimplifiedQuoteMatching) {
        kmPlain(QStringLiteral("ℹ️ 🔍 Using simplified quote matching"));
        // All stored moments are checked as one section. The verifier returns exactly one section
        // for one section in, so the list below is empty only when the simplified matcher is off.
        const AIKeyMomentSection combined(QStringLiteral("Combined"), moments, moments.first().timestamp, moments.last().timestamp);
        sections = verifyTimestampsWithQuotes({combined}, segments);
        kmInfo(QStringLiteral("✅ Quote matching completed with %1 updated sections").arg(sections.size()));
    } else {
        kmPlain(QStringLiteral("⚠️ ⚠️ Simplified quote matching is disabled"));
    }
    if (sections.isEmpty()) {
        kmPlain(QStringLiteral("⚠️ ⚠️ No updated moments to save to database"));
        kmPlain(QStringLiteral("ℹ️ ℹ️ Quote matching refresh completed, but no timestamp corrections were needed"));
        return 0;
    }
    kmPlain(QStringLiteral("ℹ️ 💾 Saving updated moments to database"));
    int corrections = 0;
    QList<KeyMomentRow> updated;
    for (const AIKeyMomentSection& section : sections) {
        for (const AIKeyMoment& moment : section.moments) {
            // Corrections are counted by finding the first stored moment with the same description
            // and comparing times. A change of 0.1 s or less is not counted.
            const auto earlier = std::find_if(moments.begin(), moments.end(),
                                              [&moment](const AIKeyMoment& m) { return m.description == moment.description; });
            if (earlier != moments.end() && std::fabs(earlier->timestamp - moment.timestamp) > 0.1) {
                ++corrections;
                kmInfo(QStringLiteral("✅ Corrected timestamp for moment: ") + kmNumber(earlier->timestamp) + QStringLiteral("s -> ")
                       + kmNumber(moment.timestamp) + QStringLiteral("s"));
            }
            KeyMomentRow row;
            // Every rewritten row takes the combined section's title.
            row.section = section.title;
            row.startTime = moment.timestamp;
            // Rewritten rows all end 8 s after their start; unlike the first save, the last moment
            // does not get 15 s.
            row.endTime = moment.timestamp + 8.0;
            row.summary = moment.description;
            // Empty tags are written as an empty string here, where the first save writes no tags
            // at all.
            row.internalTags = moment.tags.join(QLatin1Char(','));
            updated.append(row);
        }
    }
    // One transaction: a failure keeps the stored moments as they were.
    if (!m_deps.database || !prepareProjectFolderForSave(projectID, true)
        || !m_deps.database->replaceKeyMoments(projectID, audioTrack, updated)) {
        kmWarning(QStringLiteral("⚠️ Failed to save updated key moments; the stored key moments are unchanged"));
        return std::nullopt;
    }
    if (corrections > 0)
        kmInfo(QStringLiteral("✅ Successfully refreshed quote matching with %1 timestamp corrections").arg(corrections));
    else
        kmPlain(QStringLiteral("ℹ️ ℹ️ Quote matching refresh completed, but no timestamp corrections were needed"));
    return corrections;
}

// ---- Storage -------------------------------------------------------------------------------

bool KeyMomentsService::prepareProjectFolderForSave(const QString& projectID, bool quoteRefresh) const
{
    // Only a quote refresh is checked; an extraction save always proceeds.
    if (!quoteRefresh)
        return true;
    const QString folder = m_deps.projectDirectory ? m_deps.projectDirectory(projectID) : QString();
    // Test projects, and folders that are there, are saved to as always.
    if (folder.isEmpty() || folder.contains(QLatin1String("test_project_")) || QFileInfo(folder).isDir())
        return true;
    // Only project creation makes a project's folder: a folder that went while the refresh ran
    // (the project was deleted) is never made again, listed project or not.
    if (m_deps.projectExists && m_deps.projectExists(projectID)) {
        logLine(QStringLiteral("DEBUG: ❌ [CRITICAL] Project folder does not exist, key moments are not saved: ") + folder);
        return false;
    }
    logLine(QStringLiteral("DEBUG: 🔍 [CRITICAL] Skipping permission test during quote refresh for non-existent directory"));
    return false;
}

// Replaces a track's stored rows with one row per moment. Each row ends 8 s after its start, or 15
// s for a moment at the section's last timestamp. With moments at 10, 40 and 40 s, the ends are
// 18, 55 and 55 s. Moments with an empty description or an unusable time are dropped. If every
// moment is dropped, the track is replaced with no rows.
bool KeyMomentsService::saveKeyMomentsToDatabase(const AIKeyMomentSections& sections, const QString& projectID, int audioTrack)
{
    kmPlain(QStringLiteral("ℹ️ 💾 Preparing to save key moments to database"));
    // An empty result is treated as success without touching the database, so the earlier rows
    // stay.
    if (sections.isEmpty()) {
        kmPlain(QStringLiteral("⚠️ ⚠️ No sections to save to database"));
        return true;
    }
    QList<KeyMomentRow> rows;
    const qsizetype n = sections.size();
    for (qsizetype s = 0; s < n; ++s) {
        const AIKeyMomentSection& section = sections.at(s);
        QString range;
        // The range is printed only when at least one bound is positive.
        if (section.startTime > 0 || section.endTime > 0)
            range = QStringLiteral(" (Time range: %1s - %2s)").arg(QString::number(section.startTime, 'f', 2), QString::number(section.endTime, 'f', 2));
        kmInfo(QStringLiteral("📋 Processing section %1/%2: '%3'").arg(s + 1).arg(n).arg(section.title) + range
               + QStringLiteral(" with %1 moments for database").arg(section.moments.size()));
        // An empty section yields no rows, but the other sections are still saved.
        if (section.moments.isEmpty()) {
            kmWarning(QStringLiteral("⚠️ Skipping empty section: ") + section.title);
            continue;
        }
        // Compared by value, so every moment sharing the last moment's time gets the longer span.
        const double last = section.moments.last().timestamp;
        const qsizetype k = section.moments.size();
        for (qsizetype m = 0; m < k; ++m) {
            const AIKeyMoment& moment = section.moments.at(m);
            const double end = moment.timestamp + (moment.timestamp == last ? 15.0 : 8.0);
            // No tags are stored as a missing value rather than an empty string.
            const std::optional<QString> tags = moment.tags.isEmpty() ? std::nullopt : std::optional<QString>(moment.tags.join(QLatin1Char(',')));
            // Logs the 1st, 11th, 21st and so on, plus the last, to keep long sections brief in
            // the log.
            if (m % 10 == 0 || m == k - 1) {
                kmInfo(QStringLiteral("🕒 Adding moment %1/%2 at ").arg(m + 1).arg(k) + kmNumber(moment.timestamp) + QStringLiteral("s to ")
                       + kmNumber(end) + QStringLiteral("s with tag: ") + tags.value_or(QStringLiteral("none")));
            }
            if (moment.description.isEmpty()) {
                kmWarning(QStringLiteral("⚠️ Skipping moment with empty description at ") + kmNumber(moment.timestamp) + QStringLiteral("s"));
                continue;
            }
            // A time that is not finite, or negative, is never stored: it costs this moment only.
            if (!std::isfinite(moment.timestamp) || moment.timestamp < 0 || !std::isfinite(end)) {
                kmWarning(QStringLiteral("⚠️ Skipping moment with an unusable time: ") + kmNumber(moment.timestamp) + QStringLiteral("s"));
                continue;
            }
            KeyMomentRow row;
            row.section = section.title;
            row.startTime = moment.timestamp;
            row.endTime = end;
            row.summary = moment.description;
            row.internalTags = tags;
            rows.append(row);
        }
    }
    // A missing database or a failed replace reports false, and the caller turns it into
    // `storageFailed`.
    if (!m_deps.database || !m_deps.database->replaceKeyMoments(projectID, audioTrack, rows)) {
        kmPlain(QStringLiteral("❌ ❌ Failed to save key moments to database; the earlier key moments are kept"));
        return false;
    }
    kmPlain(QStringLiteral("ℹ️ ✅ Successfully saved key moments to database"));
    return true;
}

// Rebuilds moments from stored rows, one per non-blank summary line, keeping the whole line as the
// description. The tag is the first bracketed word in the line, so "[funny] …" gives "funny".
// Without one, the row's comma-separated tags are used, untrimmed. The quote is the text of the
// first pair of double quotes: 'He said "hi" and "bye"' gives "hi".
QList<AIKeyMoment> KeyMomentsService::keyMomentsFromDatabaseRecords(const QList<KeyMomentRow>& rows)
{
    static const QRegularExpression tagPattern(QStringLiteral(R"(\[\w+\])"), QRegularExpression::UseUnicodePropertiesOption);
    static const QRegularExpression quotePattern(QStringLiteral(R"re("(.*?)")re"));
    kmPlain(QStringLiteral("ℹ️ 🔄 Extracting key moments from database records"));
    QList<AIKeyMoment> moments;
    for (const KeyMomentRow& row : rows) {
        for (const QString& summaryLine : row.summary.split(QLatin1Char('\n'))) {
            if (summaryLine.trimmed().isEmpty())
                continue;
            QStringList tags;
            const QRegularExpressionMatch tag = tagPattern.match(summaryLine);
            // The capture is cut by one character at each end to drop the brackets.
            if (tag.hasMatch())
                tags << tag.captured(0).mid(1, tag.capturedLength(0) - 2);
            else if (row.internalTags && !row.internalTags->isEmpty())
                tags = row.internalTags->split(QLatin1Char(','));
            const QRegularExpressionMatch quote = quotePattern.match(summaryLine);
            const std::optional<QString> quoteText = quote.hasMatch() ? std::optional<QString>(quote.captured(1)) : std::nullopt;
            moments.append(AIKeyMoment(row.startTime, summaryLine, tags, quoteText));
            kmDetail(QStringLiteral("✅ Extracted moment with timestamp ") + kmNumber(row.startTime) + QStringLiteral("s and quote: ")
                     + quoteText.value_or(QStringLiteral("none")));
        }
    }
    kmInfo(QStringLiteral("✅ Extracted %1 key moments from database records").arg(moments.size()));
    return moments;
}

// ---- Checking, repair and import ---------------------------------------------------------------

bool KeyMomentsService::validateResponseFormat(const QString& response) { return KeyMomentReplyChecker::validateResponseFormat(response); }
QString KeyMomentsService::reformatResponse(const QString& response) { return KeyMomentReplyChecker::reformatResponse(response); }
// Delegates to KeyMomentReplyChecker like the two checks above.
std::optional<QString> KeyMomentsService::extractTranscriptBreakdown(const QString& response)
{
    return KeyMomentReplyChecker::extractTranscriptBreakdown(response);
}

// Reads only local files, decoding them strictly as UTF-8. A non-local URL, an open failure or an
// invalid byte sequence is thrown as `responseParsingFailed`, with the reason as its text.
QString KeyMomentsService::loadAIResponseFromFile(const QUrl& url)
{
    const QString path = url.isLocalFile() ? url.toLocalFile() : url.toString();
    kmInfo(QStringLiteral("📂 Loading AI response from file: ") + path);
    QFile file(path);
    QString error;
    QString text;
    if (!url.isLocalFile() || !file.open(QIODevice::ReadOnly)) {
        error = url.isLocalFile() ? file.errorString() : QStringLiteral("Not a local file.");
    } else {
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        text = decoder(file.readAll());
        if (decoder.hasError())
            error = QStringLiteral("The file is not valid UTF-8 text.");
    }
    if (!error.isEmpty()) {
        kmError(QStringLiteral("❌ Failed to load AI response from file: ") + error);
        throw KeyMomentsError(KeyMomentsError::Kind::responseParsingFailed, error);
    }
    kmInfo(QStringLiteral("✅ Successfully loaded AI response from file"));
    return text;
}

// Parses a saved answer as if it had just arrived: thinking tags are removed, the text is parsed
// and the result is saved. No quote verification is run here, and a failed save throws
// `storageFailed`.
AIKeyMomentSections KeyMomentsService::parseAIResponse(const QString& response, const QString& projectID, int audioTrack)
{
    const QString cleaned = KeyMomentParser::removeThinkingTags(response);
    const AIKeyMomentSections sections = m_keyMomentParser.parseResponse(cleaned, extractQuotes());
    kmInfo(QStringLiteral("📊 Found %1 sections in AI response").arg(sections.size()));
    if (!saveKeyMomentsToDatabase(sections, projectID, audioTrack))
        throw KeyMomentsError(KeyMomentsError::Kind::storageFailed);
    return sections;
}

// ---- Backups -------------------------------------------------------------------------------

void KeyMomentsService::saveInputTranscript(const QString& transcript, const QString& projectID, int audioTrack)
{
    // Each backup is tagged with the current type's word, even for answers parsed by another path.
    m_backups.save(AIDocumentBackups::Kind::input, transcript, projectID, audioTrack, serviceWord());
}

void KeyMomentsService::saveAIResponse(const QString& response, const QString& projectID, int audioTrack)
{
    m_backups.save(AIDocumentBackups::Kind::response, response, projectID, audioTrack, serviceWord());
}

void KeyMomentsService::saveTranscriptBreakdown(const QString& breakdown, const QString& projectID, int audioTrack)
{
    m_backups.save(AIDocumentBackups::Kind::breakdown, breakdown, projectID, audioTrack, serviceWord());
}

} // namespace zelvora
