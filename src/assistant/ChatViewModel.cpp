/*
 * Runs one workspace's assistant chat: it keeps the conversation, picks a backend for each service
 * family, and sends each question with recent history and a transcript built off the GUI thread.
 * Sends, API-key work, history reads and writes, and transcript building run as waiting work or on
 * the history store's queue. Their results come back through runOnGuiThread, guarded by a
 * QPointer, so a destroyed model ignores them. Two sets of counters stop late results from
 * overwriting newer state: m_generation drops replies to questions asked in a project since left,
 * and m_historyLoads with m_historySaves decide whether a read history may replace what is shown.
 * Transcript text is cached per project and track in a mutex-guarded cache that project changes
 * and transcript notifications empty.
 */
#include "assistant/ChatViewModel.h"

#include "assistant/ChatHistoryFile.h"
#include "assistant/ChatHistoryStore.h"
#include "assistant/ChatPlayerBinding.h"
#include "assistant/OpenRouterService.h"
#include "platform/Clock.h"
#include "platform/GuiThread.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/SettingsStore.h"
#include "platform/WaitingWork.h"
#include "projects/APIKeyCache.h"
#include "projects/ProjectDirectoryManager.h"
#include "transcript_store/Timestamp.h"
#include "transcript_store/TranscriptDatabase.h"
#include "transcript_store/TranscriptTextFormatting.h"
#include "transcription/TranscriptionService.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace zelvora {

// Builds the application-wide defaults. The history store is left null here and filled in by the
// constructor.
ChatViewModel::Dependencies ChatViewModel::defaultDependencies()
{
    Dependencies deps;
    deps.settings = &SettingsStore::shared();
    deps.notifications = &NotificationCenter::shared();
    deps.clock = Clock::system();
    // Each family gets its own OpenRouterService instance; selectService later tells the chosen
    // instance which family it serves.
    deps.makeBackend = [](AIServiceType) { return std::make_shared<OpenRouterService>(); };
    deps.projectFolder = [](const QString& name) { return ProjectDirectoryManager::shared().getProjectDirectory(name, "ChatViewModel"); };
    deps.transcripts.loadSegments = [](const QString& name, int track) {
        return TranscriptDatabase::shared().getTranscriptSegments(name, track);
    };
    deps.transcripts.getRawTranscript = [](const QString& name, int track) {
        return TranscriptDatabase::shared().getRawTranscript(name, track);
    };
    // Only Completed status updates reach the handler, with the update's project ID and track. The
    // returned lambda unsubscribes by the token, and the destructor calls it.
    deps.observeTranscriptionCompleted = [](std::function<void(const QString&, int)> handler) -> std::function<void()> {
        TranscriptionService& service = TranscriptionService::shared();
        const auto token = service.subscribeStatusUpdates([handler](const TranscriptionService::StatusUpdate& update) {
            if (update.status.kind() == TranscriptionTypes::TranscriptionStatus::Kind::Completed)
                handler(update.projectID, update.track);
        });
        return [token]() { TranscriptionService::shared().unsubscribeStatusUpdates(token); };
    };
    return deps;
}

ChatViewModel::ChatViewModel(ChatPlayerBinding* player, QObject* parent)
    : ChatViewModel(player, defaultDependencies(), parent)
{
}

ChatViewModel::ChatViewModel(ChatPlayerBinding* player, Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_player(player)
    , m_deps(std::move(dependencies))
{
    // Missing dependencies fall back to the shared services, so a test can supply only the parts
    // it fakes. projectFolder, transcripts and observeTranscriptionCompleted get no fallback; each
    // use checks them instead.
    if (!m_deps.settings)
        m_deps.settings = &SettingsStore::shared();
    if (!m_deps.notifications)
        m_deps.notifications = &NotificationCenter::shared();
    if (!m_deps.clock)
        m_deps.clock = Clock::system();
    if (!m_deps.makeBackend)
        m_deps.makeBackend = [](AIServiceType) { return std::make_shared<OpenRouterService>(); };
    if (!m_deps.history)
        m_deps.history = &ChatHistoryStore::shared();

    // An absent or unrecognised stored value falls back to claude.
    m_selectedServiceType = aiServiceTypeFromRawValue(m_deps.settings->stringValue(selectedServiceKey()))
                                .value_or(AIServiceType::claude);
    for (AIServiceType type : allAIServiceTypes())
        m_services[type] = m_deps.makeBackend(type);
    // The families may share a key (both go through OpenRouter): each cache is followed once.
    QSet<APIKeyCache*> caches;
    // Null backends and backends without a key cache are skipped. The set keeps a cache shared by
    // several families from being connected and loaded twice.
    for (const auto& [type, backend] : m_services) {
        if (APIKeyCache* cache = backend ? backend->keyCache() : nullptr)
            caches.insert(cache);
    }
    for (APIKeyCache* cache : std::as_const(caches)) {
        // The connection is made before load, so a keyChanged emitted by that load is already
        // forwarded as apiKeyChanged.
        connect(cache, &APIKeyCache::keyChanged, this, &ChatViewModel::apiKeyChanged);
        cache->load();
    }
    // If the stored family has no backend, the claude backend is used instead.
    m_aiService = m_services[m_selectedServiceType] ? m_services[m_selectedServiceType] : m_services[AIServiceType::claude];
    debugLog(QStringLiteral("🔄 ChatViewModel initializing"));
    updateAvailableModels();

    // The project at construction is recorded so that handleProjectChange can tell a real change
    // from a repeat of the same name.
    m_currentProjectID = m_player ? m_player->getCurrentProjectName() : std::nullopt;
    loadChatHistory();
    if (m_player)
        connect(m_player, &ChatPlayerBinding::currentProjectNameChanged, this, &ChatViewModel::handleProjectChange);

    // Both observations capture a QPointer rather than this. Their callbacks are posted to the GUI
    // thread, where a model destroyed in the meantime is skipped.
    QPointer<ChatViewModel> self(this);
    m_transcriptObservation = std::make_unique<NotificationObservation>(
        *m_deps.notifications, transcriptAvailableNotification(), [self](const Notification& note) {
            const QVariant id = note.userInfo.value(QStringLiteral("projectID"));
            // A note without a string projectID is ignored.
            if (id.typeId() != QMetaType::QString)
                return;
            const QString projectID = id.toString();
            runOnGuiThread(self, [self, projectID]() {
                if (self)
                    self->handleTranscriptAvailable(projectID);
            });
        });
    if (m_deps.observeTranscriptionCompleted) {
        m_endCompletionObservation = m_deps.observeTranscriptionCompleted([self](const QString& name, int track) {
            runOnGuiThread(self, [self, name, track]() {
                if (self)
                    self->handleTranscriptionCompleted(name, track);
            });
        });
    }
}

ChatViewModel::~ChatViewModel()
{
    // Ends the transcription status subscription, so the service no longer calls the handler once
    // the model is gone.
    if (m_endCompletionObservation)
        m_endCompletionObservation();
}

void ChatViewModel::debugLog(const QString& text)
{
    logLine(QStringLiteral("📝 [ChatViewModel] ") + text);
}

QDateTime ChatViewModel::now() const
{
    return m_deps.clock->now();
}

QString ChatViewModel::folderOf(const QString& projectName) const
{
    return m_deps.projectFolder ? m_deps.projectFolder(projectName) : QString();
}

std::shared_ptr<AIServiceProtocol> ChatViewModel::service(AIServiceType type) const
{
    const auto it = m_services.find(type);
    return it == m_services.end() ? nullptr : it->second;
}

void ChatViewModel::setErrorMessage(const std::optional<QString>& message)
{
    m_errorMessage = message;
    emit errorMessageChanged();
}

void ChatViewModel::setProcessing(bool processing)
{
    // Emits only on a real change, so repeated resets cause no extra updates.
    if (m_isProcessing == processing)
        return;
    m_isProcessing = processing;
    emit isProcessingChanged(processing);
}

// Callers copy the list, change the copy and hand it in here, so the conversation is always
// replaced as a whole and messagesChanged fires once per change.
void ChatViewModel::setMessages(QList<Message> messages)
{
    m_messages = std::move(messages);
    emit messagesChanged();
}

QString ChatViewModel::welcomeText(AIServiceType type)
{
    return QStringLiteral("Hello! I'm Ardeno, your AI assistant powered by ") + displayName(type)
           + QStringLiteral(". I can answer questions about your video, extract key moments, or help with analysis. What would you like to know?");
}

void ChatViewModel::showWelcomeMessage()
{
    const QString text = welcomeText(m_selectedServiceType);
    // The welcome replaces the whole conversation; its timestamps are detected the same way as a
    // reply's.
    setMessages({Message::assistantMessage(text, m_selectedServiceType, now(), detectTimestamps(text))});
}

void ChatViewModel::updateAvailableModels()
{
    // With no backend for the selected family, the current model list and selection stay as they
    // are.
    const std::shared_ptr<AIServiceProtocol> backend = service(m_selectedServiceType);
    if (!backend)
        return;
    QList<AIModel> models;
    for (const AIModelEntry& entry : backend->getAvailableModels())
        models.append(AIModel{entry.first, entry.second, m_selectedServiceType});
    m_availableModels = models;
    emit availableModelsChanged();
    // With an empty list, the earlier selected model is kept and selectedModelChanged is not
    // emitted.
    if (models.isEmpty())
        return;
    const QString current = backend->getCurrentModel();
    const auto match = std::find_if(models.begin(), models.end(), [&](const AIModel& m) { return m.id == current; });
    // The backend's current model id wins when it is in the list; otherwise the first model is
    // selected.
    m_selectedModel = match != models.end() ? *match : models.first();
    emit selectedModelChanged();
}

void ChatViewModel::selectService(AIServiceType type)
{
    // The type is stored and persisted even when it has no backend; m_aiService then keeps the
    // previous backend.
    m_selectedServiceType = type;
    if (const std::shared_ptr<AIServiceProtocol> backend = service(type)) {
        m_aiService = backend;
        if (auto* openRouter = dynamic_cast<OpenRouterService*>(backend.get()))
            openRouter->setServiceType(type);
    }
    m_deps.settings->setValue(selectedServiceKey(), rawValue(type));
    emit selectedServiceTypeChanged();
    updateAvailableModels();
    debugLog(QStringLiteral("🔄 Switched to AI service: ") + displayName(type));
}

void ChatViewModel::selectModel(const AIModel& model)
{
    // A model from another family is ignored, so an entry from an older list cannot be applied to
    // the current backend.
    if (model.serviceType != m_selectedServiceType)
        return;
    const std::shared_ptr<AIServiceProtocol> backend = service(model.serviceType);
    if (!backend)
        return;
    backend->setModel(model.id);
    m_selectedModel = model;
    emit selectedModelChanged();
    debugLog(QStringLiteral("🔄 Switched to model: ") + model.name);
}

std::optional<bool> ChatViewModel::hasAPIKey() const
{
    // No backend gives false. A cache that has not loaded yet gives nullopt. Otherwise the backend
    // answers.
    const std::shared_ptr<AIServiceProtocol> backend = service(m_selectedServiceType);
    if (!backend)
        return false;
    if (APIKeyCache* cache = backend->keyCache(); cache && !cache->isLoaded())
        return std::nullopt;
    return backend->hasAPIKey();
}

void ChatViewModel::loadAPIKey()
{
    const std::shared_ptr<AIServiceProtocol> backend = service(m_selectedServiceType);
    if (APIKeyCache* cache = backend ? backend->keyCache() : nullptr)
        cache->load();
}

void ChatViewModel::runOnWorker(std::function<bool(AIServiceProtocol&)> work, std::function<void(bool)> completion)
{
    // With no backend, the completion runs at once, synchronously, with false.
    const std::shared_ptr<AIServiceProtocol> backend = service(m_selectedServiceType);
    if (!backend) {
        completion(false);
        return;
    }
    QPointer<ChatViewModel> self(this);
    // The backend is captured as a shared_ptr, so it stays alive for the work even if the service
    // is switched meanwhile.
    runWaitingWork([self, backend, work = std::move(work), completion = std::move(completion)]() {
        const bool ok = work(*backend);
        runOnGuiThread(self, [completion, ok]() { completion(ok); });
    });
}

void ChatViewModel::testAPIKey(std::function<void(bool)> completion)
{
    runOnWorker([](AIServiceProtocol& backend) { return backend.testAPIKey(); }, std::move(completion));
}

void ChatViewModel::storeAPIKey(const QString& key, std::function<void(bool)> completion)
{
    runOnWorker([key](AIServiceProtocol& backend) { return backend.setAPIKey(key); }, std::move(completion));
}

void ChatViewModel::storeAndTestAPIKey(const QString& key, std::function<void(bool)> completion)
{
    // The && short-circuits: the test runs only when the store accepted the key, and a rejected
    // store reports false untested.
    runOnWorker([key](AIServiceProtocol& backend) { return backend.setAPIKey(key) && backend.testAPIKey(); },
                std::move(completion));
}

QList<DetectedTimestamp> ChatViewModel::detectTimestamps(const QString& text)
{
    // Minutes have one or two digits, seconds two, and an optional third group follows. For "See
    // [1:05] now", captured(0) is "[1:05]" with startIndex 4 and endIndex 10, and parseTimestamp
    // gets "1:05".
    static const QRegularExpression pattern(QStringLiteral("\\[(\\d{1,2}:\\d{2}(?::\\d{2})?)\\]"));
    QList<DetectedTimestamp> stamps;
    if (!pattern.isValid()) {
        logLine(QStringLiteral("Error extracting timestamps: ") + pattern.errorString());
        return stamps;
    }
    QRegularExpressionMatchIterator it = pattern.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        DetectedTimestamp stamp;
        // Each stamp gets a fresh id, so two equal stamps in one text stay distinct.
        stamp.id = QUuid::createUuid();
        stamp.text = match.captured(0);
        stamp.seconds = parseTimestamp(match.captured(1));
        stamp.startIndex = static_cast<int>(match.capturedStart(0));
        stamp.endIndex = static_cast<int>(match.capturedEnd(0));
        stamps.append(stamp);
    }
    return stamps;
}

// Everything the worker needs is copied on the GUI thread before the send, so the worker never
// reads the model's members; generation ties the reply to the project it was asked in.
struct ChatViewModel::SendContext {
    QString text;
    QList<ChatHistoryItem> history;
    std::optional<QString> projectName;
    int track = 0;
    AIServiceType type = AIServiceType::claude;
    std::shared_ptr<AIServiceProtocol> backend;
    quint64 generation = 0;
};

void ChatViewModel::sendMessage(const QString& text)
{
    // Empty text, or a question while another is pending, is ignored: only one send is in flight
    // at a time.
    if (text.isEmpty() || m_isProcessing)
        return;
    debugLog(QStringLiteral("📤 Sending message: ") + text);

    // The question joins the conversation here, on the GUI thread, so the history sent with it
    // always ends with it whatever else happens to the list meanwhile.
    QList<Message> messages = m_messages;
    messages.append(Message::userQuestion(text, now()));
    setMessages(std::move(messages));
    setProcessing(true);
    setErrorMessage(std::nullopt);

    auto context = std::make_shared<SendContext>();
    context->text = text;
    // The window includes the question just appended. With 14 messages, start is 4 and items 4 to
    // 13 are sent: ten in all, the last being the new question. With 3 messages, all three are
    // sent.
    const qsizetype start = m_messages.size() >= historyWindow ? m_messages.size() - historyWindow : 0;
    for (qsizetype i = start; i < m_messages.size(); ++i)
        context->history.append(ChatHistoryItem{m_messages[i].content, m_messages[i].isUser});
    context->projectName = m_player ? m_player->getCurrentProjectName() : std::nullopt;
    context->track = m_player ? m_player->selectedAudioTrack() : 0;
    context->type = m_selectedServiceType;
    // Falls back to m_aiService when the selected family has no backend.
    context->backend = service(m_selectedServiceType) ? service(m_selectedServiceType) : m_aiService;
    context->generation = m_generation;

    QPointer<ChatViewModel> self(this);
    // The worker gets its own copy of the dependency functions. It shares the cache through the
    // shared_ptr, so the cache outlives the model if needed.
    const Dependencies deps = m_deps;
    const std::shared_ptr<TranscriptCache> cache = m_transcripts;
    runWaitingWork([self, context, deps, cache]() {
        // buildTranscript is static and touches only the copied dependencies and the shared cache,
        // never the model itself.
        const std::optional<QString> transcript = buildTranscript(deps, *cache, context->projectName, context->track);
        if (!transcript) {
            debugLog(QStringLiteral("⚠️ No transcript available for the current project"));
        } else {
            const QStringList lines = transcript->split(QLatin1Char('\n'));
            debugLog(QStringLiteral("📝 Transcript format check - total lines: %1").arg(lines.size()));
            debugLog(QStringLiteral("📝 Transcript sample lines for verification:"));
            const qsizetype sampleCount = std::min<qsizetype>(lines.size(), 5);
            const qsizetype sampleStep = lines.size() / sampleCount; // split always yields at least one line
            for (qsizetype i = 0; i < lines.size(); i += sampleStep)
                debugLog(QStringLiteral("Line %1: ").arg(i) + lines[i]);
            static const QRegularExpression stampPattern(QStringLiteral("\\[\\d{1,2}:\\d{2}(?::\\d{2})?\\]"));
            debugLog(stampPattern.match(lines.first()).hasMatch()
                         ? QStringLiteral("✅ Transcript appears to include proper timestamps")
                         : QStringLiteral("⚠️ Transcript may not contain proper timestamps"));
        }
        debugLog(QStringLiteral("📤 Sending request to ") + displayName(context->type) + QStringLiteral(" with ")
                 + (transcript ? QStringLiteral("transcript") : QStringLiteral("no transcript")));
        // The call blocks this worker thread. A null backend yields a failure reply that
        // handleError shows like any other.
        const AIServiceReply reply =
            context->backend ? context->backend->sendMessage(context->text, context->history, transcript, context->projectName)
                             : AIServiceReply::otherFailure(QStringLiteral("no AI service is available"));
        // Timestamps are found on the worker, so the GUI thread only appends the message.
        QList<DetectedTimestamp> stamps = reply.text ? detectTimestamps(*reply.text) : QList<DetectedTimestamp>();
        runOnGuiThread(self, [self, context, reply, stamps]() {
            if (self)
                self->applyReply(context->generation, context->text, reply, stamps);
        });
    });
}

void ChatViewModel::applyReply(quint64 generation, const QString& text, const AIServiceReply& reply,
                               QList<DetectedTimestamp> stamps)
{
    // A reply from before a project change is discarded; handleProjectChange has already reset
    // isProcessing and the error.
    if (generation != m_generation) {
        debugLog(QStringLiteral("ℹ️ Dropping the reply to \"") + text.left(80)
                 + QStringLiteral("\": it was asked in a project that is no longer open"));
        return;
    }
    if (!reply.ok()) {
        handleError(reply);
        return;
    }
    QList<Message> messages = m_messages;
    // The message is tagged with the family selected when the reply arrives. The history is saved
    // after every successful reply.
    messages.append(Message::assistantMessage(*reply.text, m_selectedServiceType, now(), std::move(stamps)));
    setMessages(std::move(messages));
    setProcessing(false);
    saveChatHistory();
}

void ChatViewModel::handleError(const AIServiceReply& reply)
{
    QString shown;
    // A typed error shows its localized description alone. Free text, or "Unknown error", gets the
    // "An error occurred: " prefix. In both cases the question stays in the list.
    if (reply.error) {
        debugLog(QStringLiteral("❌ Error sending message: ") + reply.error->localizedDescription());
        shown = reply.error->localizedDescription();
    } else {
        const QString description = reply.otherError.value_or(QStringLiteral("Unknown error"));
        debugLog(QStringLiteral("❌ Error sending message: ") + description);
        shown = QStringLiteral("An error occurred: ") + description;
    }
    setErrorMessage(shown);
    setProcessing(false);
}

bool ChatViewModel::hasCachedTranscript(const QString& projectName, int track) const
{
    // Locks because send tasks may be writing the cache on worker threads.
    std::lock_guard lock(m_transcripts->mutex);
    return m_transcripts->texts.contains(qMakePair(projectName, track));
}

std::optional<QString> ChatViewModel::getTranscript(const std::optional<QString>& projectName, int track)
{
    return buildTranscript(m_deps, *m_transcripts, projectName, track);
}

std::optional<QString> ChatViewModel::buildTranscript(const Dependencies& deps, TranscriptCache& cache,
                                                      const std::optional<QString>& projectName, int track)
{
    // Lookup order: the key-moments text from settings, then the cache, then the stored segments,
    // then the formatted raw text. Finding nothing returns nullopt and caches nothing.
    if (!projectName) {
        debugLog(QStringLiteral("❌ No project ID available"));
        return std::nullopt;
    }
    const QString name = *projectName;
    if (deps.settings) {
        const QVariant keyMoments = deps.settings->value(keyMomentsTranscriptPrefix() + name);
        // Only a string value counts. The key-moments text is keyed by project name alone, so it
        // serves every track, and it is never put in the cache.
        if (keyMoments.typeId() == QMetaType::QString) {
            const QString text = keyMoments.toString();
            debugLog(QStringLiteral("✅ Using transcript from key moments extraction for project: ") + name);
            debugLog(QStringLiteral("📝 Key moments transcript preview: ") + text.left(500) + QStringLiteral("..."));
            return text;
        }
    }
    const QPair<QString, int> key(name, track);
    {
        // The lock covers only the lookup and is released before the slow database read. Two
        // workers may therefore build the same text, and the later insert overwrites the earlier
        // one.
        std::lock_guard lock(cache.mutex);
        const auto it = cache.texts.constFind(key);
        if (it != cache.texts.constEnd()) {
            debugLog(QStringLiteral("✅ Using cached transcript for project: ") + name);
            return *it;
        }
    }
    debugLog(QStringLiteral("🔍 Retrieving transcript segments for project: %1, track: %2 (UI track %3)")
                 .arg(name)
                 .arg(track)
                 .arg(track + 1));
    TranscriptSegments segments = deps.transcripts.loadSegments ? deps.transcripts.loadSegments(name, track) : TranscriptSegments();
    QString text;
    if (!segments.isEmpty()) {
        // stable_sort keeps segments that share a start time in stored order. Each segment becomes
        // one stamped line followed by a blank line.
        std::stable_sort(segments.begin(), segments.end(),
                         [](const TranscriptSegment& a, const TranscriptSegment& b) { return a.startTime < b.startTime; });
        for (const TranscriptSegment& segment : segments) {
            // Times are seconds: the model quotes them back and the links seek to them.
            text += QLatin1Char('[') + formatTimestamp(segment.startTime) + QStringLiteral("] ") + segment.text
                    + QStringLiteral("\n\n");
        }
        debugLog(QStringLiteral("✅ Built formatted transcript from %1 segments").arg(segments.size()));
    } else {
        const std::optional<QString> raw = deps.transcripts.getRawTranscript ? deps.transcripts.getRawTranscript(name, track)
                                                                             : std::nullopt;
        if (!raw) {
            debugLog(QStringLiteral("⚠️ No transcript found for project: ") + name);
            return std::nullopt;
        }
        // The raw text is formatted and then cached just like text built from segments.
        text = formatTranscript(*raw, true);
        debugLog(QStringLiteral("✅ Loaded, formatted and cached transcript for project: ") + name);
    }
    // The lock is taken again only for the insert, keyed by project and track.
    std::lock_guard lock(cache.mutex);
    cache.texts.insert(key, text);
    return text;
}

static QString secondsText(double seconds)
{
    // Whole finite numbers below 1e15 in magnitude get one decimal, so 12 logs as "12.0"; other
    // values use the default format, so 12.5 logs as "12.5".
    if (std::isfinite(seconds) && seconds == std::floor(seconds) && std::fabs(seconds) < 1e15)
        return QString::number(seconds, 'f', 1);
    return QString::number(seconds);
}

void ChatViewModel::handleTimestampClick(double seconds)
{
    debugLog(QStringLiteral("⏱️ Timestamp clicked: ") + secondsText(seconds) + QStringLiteral(" seconds"));
    // NaN, infinities and negative times are logged but never seek. Seeking also needs a live
    // binding that reports a player; the QPointer becomes null if the binding is destroyed.
    if (!std::isfinite(seconds) || seconds < 0)
        return;
    if (m_player && m_player->hasPlayer())
        m_player->seekExactly(seconds);
}

void ChatViewModel::clearChat()
{
    debugLog(QStringLiteral("🧹 Clearing chat history"));
    const QString text = clearedText();
    // Clearing leaves one assistant message and saves it, so the cleared state is what the file
    // holds.
    setMessages({Message::assistantMessage(text, m_selectedServiceType, now(), detectTimestamps(text))});
    saveChatHistory();
}

void ChatViewModel::saveChatHistory()
{
    // Saves under the binding's current name, not m_currentProjectID. With no project, nothing is
    // written.
    const std::optional<QString> name = m_player ? m_player->getCurrentProjectName() : std::nullopt;
    if (!name)
        return;
    // For a protected project, the unreadable file is still in place, and a save would write over
    // it.
    if (m_protectedHistories.contains(*name)) {
        debugLog(QStringLiteral("⚠️ Not saving chat history for project ") + *name
                 + QStringLiteral(": its unreadable history file could not be set aside"));
        return;
    }
    debugLog(QStringLiteral("💾 Saving chat history for project: ") + *name);
    // Each queued save is counted, so a load queued before it knows that its result is older than
    // what is shown.
    ++m_historySaves;
    // Encoded and written on the history store's queue, with the messages of this moment.
    m_deps.history->save(folderOf(*name), m_messages, [](const ChatHistoryFile::SaveResult& result) {
        if (!result.ok)
            debugLog(QStringLiteral("❌ Error writing chat history file: ") + result.error);
        else
            debugLog(QStringLiteral("✅ Saved chat history to file: ") + result.path);
    });
}

void ChatViewModel::loadChatHistory()
{
    const std::optional<QString> name = m_player ? m_player->getCurrentProjectName() : std::nullopt;
    if (!name) {
        // Bumping the counter without a project makes any pending load stale, so its result cannot
        // replace the welcome message.
        ++m_historyLoads; // a load still on its way is of no use now
        showWelcomeMessage();
        return;
    }
    debugLog(QStringLiteral("🔍 Loading chat history for project: ") + *name);
    // Read and decoded on the history store's queue, after the saves queued before it.
    const quint64 load = ++m_historyLoads;
    const quint64 saves = m_historySaves;
    QPointer<ChatViewModel> self(this);
    m_deps.history->load(folderOf(*name), [self, project = *name, load, saves](const ChatHistoryFile::LoadResult& result) {
        runOnGuiThread(self, [self, project, load, saves, result] {
            if (self)
                self->applyLoadedHistory(project, load, saves, result);
        });
    });
}

void ChatViewModel::applyLoadedHistory(const QString& name, quint64 load, quint64 saves, const ChatHistoryFile::LoadResult& result)
{
    // Only the most recent load may apply; earlier ones are dropped.
    if (load != m_historyLoads) {
        debugLog(QStringLiteral("ℹ️ Dropping the chat history read for project ") + name + QStringLiteral(": a later load follows"));
        return;
    }
    // True when messages were saved after this read was queued; the shown list is then newer than
    // the file.
    const bool savedSince = saves != m_historySaves;
    switch (result.outcome) {
    case ChatHistoryFile::LoadResult::Outcome::missing:
        debugLog(QStringLiteral("ℹ️ No chat history file found at: ") + result.path);
        if (savedSince)
            return;
        debugLog(QStringLiteral("ℹ️ No history found, using default welcome message"));
        showWelcomeMessage();
        return;
    case ChatHistoryFile::LoadResult::Outcome::unreadable: {
        debugLog(QStringLiteral("❌ Error decoding chat history: ") + result.error);
        // The welcome message is shown unless newer messages were saved since the read was asked
        // for.
        if (!savedSince)
            showWelcomeMessage();
        // An empty setAsidePath means the file stays in place. The project is then protected, and
        // saves skip it until a later successful load lifts the protection.
        if (result.setAsidePath.isEmpty()) {
            m_protectedHistories.insert(name);
            setErrorMessage(QStringLiteral("The chat history of this project could not be read and is left as it is; "
                                           "new messages will not be saved."));
        } else {
            debugLog(QStringLiteral("⚠️ Unreadable chat history set aside as: ") + result.setAsidePath);
            setErrorMessage(QStringLiteral("The chat history of this project could not be read. It was kept as \"")
                            + QFileInfo(result.setAsidePath).fileName() + QStringLiteral("\"."));
        }
        return;
    }
    case ChatHistoryFile::LoadResult::Outcome::loaded:
        debugLog(QStringLiteral("✅ Loaded chat history from file: ") + result.path);
        // A successful read lifts any protection, since the file is readable again.
        m_protectedHistories.remove(name);
        if (savedSince) {
            // What is shown was saved after the file was read: it is the newer history.
            debugLog(QStringLiteral("ℹ️ Keeping the messages saved since the history was read"));
            return;
        }
        // A readable but empty history shows the welcome message.
        if (result.messages.isEmpty())
            showWelcomeMessage();
        else
            setMessages(result.messages);
        debugLog(QStringLiteral("✅ Loaded %1 messages from history").arg(result.messages.size()));
        return;
    }
}

void ChatViewModel::dropTranscripts(const QString& projectName)
{
    std::lock_guard lock(m_transcripts->mutex);
    // Removes every cached track of the project under one lock. erase returns the next iterator,
    // so the loop advances by hand only when nothing was erased.
    for (auto it = m_transcripts->texts.begin(); it != m_transcripts->texts.end();) {
        if (it.key().first == projectName)
            it = m_transcripts->texts.erase(it);
        else
            ++it;
    }
}

void ChatViewModel::handleProjectChange(const QString& newName)
{
    // Leaving a project drops its cached transcripts.
    if (m_currentProjectID && *m_currentProjectID != newName) {
        debugLog(QStringLiteral("Project changed from ") + *m_currentProjectID + QStringLiteral(" to ") + newName);
        dropTranscripts(*m_currentProjectID);
    }
    // A new name, or the first name seen, bumps the generation and clears the pending state; the
    // same name only reloads the history. Example: with a question pending in "A" at generation 2,
    // switching to "B" makes it 3, so the reply carrying 2 is dropped.
    if (!m_currentProjectID || *m_currentProjectID != newName) {
        // A reply still on its way belongs to the project left: it is dropped when it arrives.
        ++m_generation;
        setProcessing(false);
        setErrorMessage(std::nullopt);
    }
    m_currentProjectID = newName;
    loadChatHistory();
}

void ChatViewModel::handleTranscriptAvailable(const QString& projectID)
{
    debugLog(QStringLiteral("📝 Received notification of new transcript available for project: ") + projectID);
    // Drops every track, since the notification names only the project.
    dropTranscripts(projectID);
}

void ChatViewModel::handleTranscriptionCompleted(const QString& projectName, int track)
{
    std::lock_guard lock(m_transcripts->mutex);
    // Drops only that project and track, and logs only when something was cached.
    if (m_transcripts->texts.remove(qMakePair(projectName, track)) > 0)
        debugLog(QStringLiteral("📝 Transcription completed; dropped the cached transcript of project %1, track %2")
                     .arg(projectName)
                     .arg(track));
}

} // namespace zelvora
