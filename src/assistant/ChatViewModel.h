#pragma once

#include "assistant/AIModel.h"
#include "assistant/AIServiceProtocol.h"
#include "assistant/ChatHistoryFile.h"
#include "assistant/ChatTranscriptAccess.h"
#include "assistant/Message.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>

#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace zelvora {

class ChatHistoryStore;
class ChatPlayerBinding;
class Clock;
class NotificationCenter;
class NotificationObservation;
class SettingsStore;

// The state and logic of one workspace's assistant chat: the conversation, the service family
// and model, the per-project transcript, the send of each question with the last ten messages,
// time-stamp links that seek the player, and the per-project "chat_history.json".
class ChatViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isProcessing READ isProcessing NOTIFY isProcessingChanged)
    Q_PROPERTY(QString errorMessage READ errorText NOTIFY errorMessageChanged)
    Q_PROPERTY(int selectedServiceType READ selectedServiceTypeIndex NOTIFY selectedServiceTypeChanged)

public:
    static QString selectedServiceKey() { return QStringLiteral("selected_ai_service"); }
    static QString keyMomentsTranscriptPrefix() { return QStringLiteral("keymoments_transcript_"); }
    static QString transcriptAvailableNotification() { return QStringLiteral("KeyMomentsTranscriptAvailable"); }
    static constexpr int historyWindow = 10;

    struct Dependencies {
        SettingsStore* settings = nullptr;
        NotificationCenter* notifications = nullptr;
        std::shared_ptr<Clock> clock;
        // Makes the backend of a family (default: an OpenRouterService each).
        std::function<std::shared_ptr<AIServiceProtocol>(AIServiceType)> makeBackend;
        // The folder of a project by name (empty when the name is unusable).
        std::function<QString(const QString& projectName)> projectFolder;
        ChatTranscriptAccess transcripts;
        // Registers a handler for completed transcriptions; returns the function that ends it.
        std::function<std::function<void()>(std::function<void(const QString& projectName, int track)>)>
            observeTranscriptionCompleted;
        // Where the history files are read and written, off the GUI thread (the shared store when null).
        ChatHistoryStore* history = nullptr;
    };

    // The shared services of the application (settings, projects folder, transcript store,
    // transcription status stream, OpenRouter backends).
    static Dependencies defaultDependencies();

    explicit ChatViewModel(ChatPlayerBinding* player, QObject* parent = nullptr);
    ChatViewModel(ChatPlayerBinding* player, Dependencies dependencies, QObject* parent = nullptr);
    ~ChatViewModel() override;

    // --- Published state
    const QList<Message>& messages() const { return m_messages; }
    bool isProcessing() const { return m_isProcessing; }
    std::optional<QString> errorMessage() const { return m_errorMessage; }
    QString errorText() const { return m_errorMessage.value_or(QString()); }
    void setErrorMessage(const std::optional<QString>& message);
    AIServiceType selectedServiceType() const { return m_selectedServiceType; }
    int selectedServiceTypeIndex() const { return aiServiceTypeIndex(m_selectedServiceType); }
    std::optional<AIModel> selectedModel() const { return m_selectedModel; }
    const QList<AIModel>& availableModels() const { return m_availableModels; }
    // The backend of each family.
    std::shared_ptr<AIServiceProtocol> service(AIServiceType type) const;
    std::shared_ptr<AIServiceProtocol> aiService() const { return m_aiService; }
    // Whether the selected family's backend holds a key; none while its keyring read has not
    // answered yet. Never waits for the keyring; apiKeyChanged tells when it may change.
    std::optional<bool> hasAPIKey() const;
    // Asks the keyring for the selected family's key when it is not known yet (an earlier read
    // failed); never waits. apiKeyChanged tells when it becomes known.
    void loadAPIKey();

    // --- Operations
    void updateAvailableModels();
    // Appends the question and sends it with the transcript and the last ten messages.
    void sendMessage(const QString& text);
    void handleTimestampClick(double seconds);
    void selectService(AIServiceType type);
    void selectModel(const AIModel& model);
    // Runs the selected backend's key test off the GUI thread; the answer arrives on it.
    void testAPIKey(std::function<void(bool)> completion);
    // Stores a key for the selected backend off the GUI thread (the keyring may wait behind an
    // unlock prompt); the completion gets whether the store accepted it.
    void storeAPIKey(const QString& key, std::function<void(bool)> completion);
    // Stores the key, then tests it when it was accepted, all off the GUI thread.
    void storeAndTestAPIKey(const QString& key, std::function<void(bool)> completion);
    void clearChat();
    void saveChatHistory();
    void loadChatHistory();
    // The transcript sent with a question: the key-moments copy, the cached text, the stored
    // segments ("[mm:ss] text" lines) or the stored raw text in stamped paragraphs.
    std::optional<QString> getTranscript(const std::optional<QString>& projectName, int track);
    // Whether a transcript of this project and track is cached.
    bool hasCachedTranscript(const QString& projectName, int track) const;

    // The time stamps "[m:ss]", "[mm:ss]", "[h:mm:ss]" of a text, in order, with UTF-16 offsets.
    static QList<DetectedTimestamp> detectTimestamps(const QString& text);
    static QString welcomeText(AIServiceType type);
    static QString clearedText() { return QStringLiteral("Chat history cleared. How can I help you with your video?"); }

    // Handlers of the project name and of the transcript notifications.
    void handleProjectChange(const QString& newName);
    void handleTranscriptAvailable(const QString& projectID);
    void handleTranscriptionCompleted(const QString& projectName, int track);

signals:
    void messagesChanged();
    void isProcessingChanged(bool isProcessing);
    void errorMessageChanged();
    void selectedServiceTypeChanged();
    void selectedModelChanged();
    void availableModelsChanged();
    // A backend's key was read, saved or deleted.
    void apiKeyChanged();

private:
    struct SendContext;
    void applyReply(quint64 generation, const QString& text, const AIServiceReply& reply, QList<DetectedTimestamp> stamps);
    void handleError(const AIServiceReply& reply);
    void setProcessing(bool processing);
    void setMessages(QList<Message> messages);
    void showWelcomeMessage();
    void applyLoadedHistory(const QString& projectName, quint64 load, quint64 saves, const ChatHistoryFile::LoadResult& result);
    void runOnWorker(std::function<bool(AIServiceProtocol&)> work, std::function<void(bool)> completion);
    static void debugLog(const QString& text);
    QString folderOf(const QString& projectName) const;
    void dropTranscripts(const QString& projectName);
    QDateTime now() const;

    QPointer<ChatPlayerBinding> m_player;
    Dependencies m_deps;
    QList<Message> m_messages;
    bool m_isProcessing = false;
    std::optional<QString> m_errorMessage;
    AIServiceType m_selectedServiceType = AIServiceType::claude;
    std::optional<AIModel> m_selectedModel;
    QList<AIModel> m_availableModels;
    std::shared_ptr<AIServiceProtocol> m_aiService;
    std::map<AIServiceType, std::shared_ptr<AIServiceProtocol>> m_services;
    std::optional<QString> m_currentProjectID;
    // Bumped when the project changes, so a reply to a question of the project left is dropped.
    quint64 m_generation = 0;
    // Histories that could not be set aside; they are not written over.
    QSet<QString> m_protectedHistories;
    // The latest load asked for, and the saves made so far: a loaded history is shown only when no
    // later load was asked for and nothing was saved since it was asked for (what is shown then
    // is newer than what was read).
    quint64 m_historyLoads = 0;
    quint64 m_historySaves = 0;

    // Transcript text per (project, track), shared with the send tasks that read it off the
    // GUI thread.
    struct TranscriptCache {
        std::mutex mutex;
        QHash<QPair<QString, int>, QString> texts;
    };
    static std::optional<QString> buildTranscript(const Dependencies& deps, TranscriptCache& cache,
                                                  const std::optional<QString>& projectName, int track);
    std::shared_ptr<TranscriptCache> m_transcripts = std::make_shared<TranscriptCache>();

    std::unique_ptr<NotificationObservation> m_transcriptObservation;
    std::function<void()> m_endCompletionObservation;
};

} // namespace zelvora
