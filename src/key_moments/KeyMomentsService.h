#pragma once

#include "key_moments/AIDocumentBackups.h"
#include "key_moments/AIKeyMomentSection.h"
#include "key_moments/KeyMomentParser.h"
#include "key_moments/KeyMomentsError.h"
#include "key_moments/KeyMomentsModelCatalog.h"
#include "key_moments/SimplifiedQuoteMatching.h"
#include "key_moments/TimeBasedChunkingService.h"
#include "platform/HttpClient.h"
#include "projects/APIKeyLookup.h"
#include "transcript_store/KeyMomentRow.h"
#include "transcript_store/TranscriptSegment.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class QThreadPool;

namespace zelvora {

class Clock;
class SettingsStore;
class TranscriptDatabase;

// Asks a language model, through the OpenRouter chat-completions endpoint, for the sections and
// key moments of one audio track's transcript; repairs and parses the answer, corrects each
// moment's time by its quote, sends very long transcripts in time chunks, replaces the track's
// stored key moments, keeps text copies of what was sent and received, re-times stored moments on
// command and imports a saved answer. Each user makes its own instance.
//
// The extraction and the requests block their calling thread (run them off the GUI thread); every
// failure is thrown as one KeyMomentsError. A project is named by its folder name.
class KeyMomentsService {
public:
    enum class AIServiceType { claude, openAI };
    using Model = KeyMomentsModelCatalog::Model;

    struct Dependencies {
        SettingsStore* settings = nullptr;
        // The stored OpenRouter key (keyring only: found, absent or unreadable), asked for every
        // check and request; it may wait for the keyring, so the service's key checks run off the
        // GUI thread.
        std::function<APIKeyLookup()> openRouterKey;
        std::function<bool(const QString& key)> storeOpenRouterKey;
        TranscriptDatabase* database = nullptr;
        // The folder of a project (projects root + folder name); empty for a name that cannot be one.
        std::function<QString(const QString& projectId)> projectDirectory;
        // Whether a project (folder name, or id string) is in the current project list; called on
        // the refresh's worker. Unset: no project is.
        std::function<bool(const QString& projectId)> projectExists;
        QString documentsDirectory;
        std::shared_ptr<Clock> clock;
        HttpClient* http = nullptr;
        // Chunk requests that run at the same time (0: `defaultMaxConcurrentChunks`); the others
        // wait for a thread of the service's own pool.
        int maxConcurrentChunks = 0;
        // The OpenRouter base address (a full chat-completions endpoint works too). Empty: the
        // setting "Zelvora.openRouterBaseURL", else the real service.
        QString openRouterBaseURL;
    };

    static const QString aiServiceKey;                     // "key_moments_ai_service"
    static const QString selectedModelKey;                 // "key_moments_selected_model"
    static const QString useSimplifiedQuoteMatchingKey;    // "key_moments_use_simplified_quote_matching"
    static const QString useChunkingKey;                   // "key_moments_use_chunking"
    static const QString useQuoteMatchingKey;              // "key_moments_use_quote_matching"
    static const QString baseUrlSettingsKey;               // "Zelvora.openRouterBaseURL"
    static const QString defaultOpenRouterBaseURL;         // "https://openrouter.ai"
    static const QString openRouterEndpointPath;           // "/api/v1/chat/completions"

    // The process's shared keyring, transcript store, projects folder and settings.
    static Dependencies standardDependencies();

    KeyMomentsService();
    explicit KeyMomentsService(Dependencies dependencies);
    virtual ~KeyMomentsService();
    KeyMomentsService(const KeyMomentsService&) = delete;
    KeyMomentsService& operator=(const KeyMomentsService&) = delete;

    static QString displayName(AIServiceType type); // "Claude (Anthropic)" / "GPT (OpenAI)"
    static QString rawValue(AIServiceType type);    // "Claude" / "OpenAI"

    // Settings.
    bool useQuoteMatching() const { return false; }
    bool useSimplifiedQuoteMatching() const { return m_useSimplifiedQuoteMatching; }
    bool useChunking() const { return m_useChunking; }
    virtual void setUseSimplifiedQuoteMatching(bool on);
    virtual void setUseChunking(bool on);
    void setUseQuoteMatching(bool ignored);

    // Model choice.
    AIServiceType selectedServiceType() const { return m_selectedServiceType; }
    virtual void setServiceType(AIServiceType type);
    virtual QList<Model> getAvailableModels() const;
    virtual void setModel(const QString& id);
    virtual QString getCurrentModel() const;
    QString currentClaudeModel() const { return m_currentClaudeModel; }
    virtual QString openAIModelID() const;

    // Key. hasAPIKey may wait for the keyring: ask it off the GUI thread. keyCheck is the same
    // read as a function a worker can run after this service is gone: found (an empty stored key
    // too), absent, or unreadable.
    bool hasAPIKey() const;
    std::function<APIKeyLookup::Outcome()> keyCheck() const;
    bool setAPIKey(const QString& key);
    virtual bool testAPIKey();
    // The chat interface's message entry, which this service does not offer: always throws
    // serverError "Not implemented for key moments service".
    [[noreturn]] void sendMessage(const QString& message);

    // Extraction (blocking). `cancel` stops the requests under way; the call then fails.
    virtual AIKeyMomentSections extractKeyMoments(const QString& transcript, const QString& projectID, int audioTrack,
                                                  const std::optional<QString>& userContext, CancelFlag cancel = {});
    std::optional<double> getVideoDuration(const QString& projectID, int audioTrack) const;
    AIKeyMomentSections extractWithChunking(const TranscriptSegments& segments, const QString& projectID, int audioTrack,
                                            const std::optional<QString>& userContext, CancelFlag cancel = {});

    // Requests: one attempt, then the reply handling with its retries.
    virtual AIKeyMomentSections requestClaudeKeyMoments(const QString& transcript, const QString& projectID, int audioTrack,
                                                        const std::optional<QString>& userContext, int retryCount,
                                                        CancelFlag cancel = {});
    virtual AIKeyMomentSections requestOpenAIKeyMoments(const QString& transcript, const QString& projectID, int audioTrack,
                                                        const std::optional<QString>& userContext, int retryCount,
                                                        CancelFlag cancel = {});
    virtual void enforceRateLimit(CancelFlag cancel = {});
    std::optional<QDateTime> lastRequestTime() const;

    // The prompts of one request.
    static QString systemPrompt(AIServiceType type, const std::optional<QString>& userContext);
    static QString userMessage(AIServiceType type, const QString& transcript);

    // Quote matching.
    AIKeyMomentSections verifyTimestampsWithQuotes(const AIKeyMomentSections& sections, const TranscriptSegments& segments) const;
    // Re-times the track's stored moments by their quotes and saves them; blocks (run it off the
    // GUI thread). How many moments moved (0 when nothing needed it), or nothing when the moments
    // could not be saved: the stored ones are then kept as they were.
    virtual std::optional<int> refreshQuoteMatching(const QString& projectID, int audioTrack);

    // Storage. Replaces the track's stored moments in one transaction; false when that failed
    // (the earlier moments are then kept). An empty list stores nothing and answers true.
    bool saveKeyMomentsToDatabase(const AIKeyMomentSections& sections, const QString& projectID, int audioTrack);
    static QList<AIKeyMoment> keyMomentsFromDatabaseRecords(const QList<KeyMomentRow>& rows);

    // Checking, repair and import.
    static bool validateResponseFormat(const QString& response);
    static QString reformatResponse(const QString& response);
    static std::optional<QString> extractTranscriptBreakdown(const QString& response);
    // Throws KeyMomentsError responseParsingFailed when the file cannot be read as UTF-8 text.
    static QString loadAIResponseFromFile(const QUrl& file);
    // Parses and stores a saved answer; throws KeyMomentParser::ParserError, or KeyMomentsError
    // when the moments could not be stored.
    virtual AIKeyMomentSections parseAIResponse(const QString& response, const QString& projectID, int audioTrack);

    // Backups (never fail).
    virtual void saveInputTranscript(const QString& transcript, const QString& projectID, int audioTrack);
    virtual void saveAIResponse(const QString& response, const QString& projectID, int audioTrack);
    virtual void saveTranscriptBreakdown(const QString& breakdown, const QString& projectID, int audioTrack);

    // Where the requests go: the base address with the chat-completions path.
    QUrl openRouterEndpoint() const { return m_openRouterEndpoint; }
    const KeyMomentParser& keyMomentParser() const { return m_keyMomentParser; }
    const TimeBasedChunkingService& chunkingService() const { return m_chunkingService; }

    static constexpr double minTimeBetweenRequests = 1.0;
    static constexpr int maxRetries = 3;
    static constexpr double initialRetryDelaySeconds = 2.0;
    static constexpr double chunkingThresholdSeconds = 3600.0;
    static constexpr int defaultMaxConcurrentChunks = 8;

private:
    AIKeyMomentSections request(AIServiceType type, const QString& transcript, const QString& projectID, int audioTrack,
                                const std::optional<QString>& userContext, int retryCount, CancelFlag cancel);
    AIKeyMomentSections handleReply(AIServiceType type, const HttpResponse& response, const QString& transcript,
                                    const QString& projectID, int audioTrack, const std::optional<QString>& userContext,
                                    int retryCount, CancelFlag cancel);
    AIKeyMomentSections retry(AIServiceType type, const QString& transcript, const QString& projectID, int audioTrack,
                              const std::optional<QString>& userContext, int retryCount, CancelFlag cancel);
    void sleep(double seconds, const CancelFlag& cancel) const;
    // Before a save: whether it may go ahead. During a quote-matching refresh (`quoteRefresh`), a
    // project folder that has gone missing is made again only for a project of the current list;
    // otherwise nothing is touched and the save does not happen. Outside a refresh: always.
    bool prepareProjectFolderForSave(const QString& projectID, bool quoteRefresh) const;
    bool extractQuotes() const { return useQuoteMatching() || m_useSimplifiedQuoteMatching; }
    QString serviceWord() const;
    KeyMomentsModelCatalog* catalog(AIServiceType type) const;

    Dependencies m_deps;
    std::shared_ptr<Clock> m_clock;
    HttpClient* m_http;
    QUrl m_openRouterEndpoint;
    // The switches are read by work on other threads (an import, a refresh) while the GUI changes them.
    std::atomic<AIServiceType> m_selectedServiceType{AIServiceType::claude};
    std::unique_ptr<KeyMomentsModelCatalog> m_claudeCatalog;
    std::unique_ptr<KeyMomentsModelCatalog> m_openAICatalog;
    QList<Model> m_claudeModels;
    QString m_currentClaudeModel;
    std::atomic<bool> m_useSimplifiedQuoteMatching{true};
    std::atomic<bool> m_useChunking{true};
    SimplifiedQuoteMatching m_simplifiedQuoteMatching{true};
    TimeBasedChunkingService m_chunkingService;
    KeyMomentParser m_keyMomentParser;
    AIDocumentBackups m_backups;

    // Threads of the chunk requests, apart from any pool the caller runs on.
    std::unique_ptr<QThreadPool> m_chunkPool;

    // Chunk requests run at once and share this field only.
    mutable std::mutex m_rateMutex;
    std::optional<QDateTime> m_lastRequestTime;
};

} // namespace zelvora
