#pragma once

#include "app/AlertPresenter.h"
#include "assistant/AIModel.h"
#include "key_moments/KeyMomentsExportHelper.h"
#include "key_moments_ui/VideoKeyMoment.h"
#include "queue/QueuedJob.h"
#include "queue/TranscriptLineSource.h"
#include "transcript_store/KeyMomentRow.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace zelvora {

class KeyMomentsService;
class NotificationCenter;
class QueueService;
class SettingsStore;
class TranscriptDatabase;

// The observable state of the key-moments pane for one project (by folder name) and one audio
// track: the stored moments in time-ordered sections, the tag filter, the open sections, the AI
// service and model, and the extraction job on the job queue that it follows (also when it is
// created again while the job runs). Lives on the GUI thread.
class KeyMomentsViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QStringList sections READ sections NOTIFY sectionsChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(QString errorMessage READ errorMessageText NOTIFY errorMessageChanged)
    Q_PROPERTY(bool isLoadingAI READ isLoadingAI NOTIFY isLoadingAIChanged)
    Q_PROPERTY(QStringList availableTags READ availableTags NOTIFY availableTagsChanged)
    Q_PROPERTY(bool isShowingContextSheet READ isShowingContextSheet WRITE setShowingContextSheet NOTIFY isShowingContextSheetChanged)
    Q_PROPERTY(QString userContext READ userContext WRITE setUserContext NOTIFY userContextChanged)
public:
    using SeekCallback = std::function<void(double seconds)>;
    using GenerationDone = std::function<void(bool completed)>;

    // What the pane asks of the desktop; every member may be left empty (then nothing is shown,
    // no file is chosen and the clipboard is not written).
    struct Desktop {
        AlertPresenter* alerts = nullptr;
        // The open panel for a saved model answer (plain text); none when cancelled.
        std::function<std::optional<QUrl>()> chooseResponseFile;
        std::function<bool(const QString& text)> writeClipboard;
        KeyMomentsExportHelper::SavePanelPresenter savePanel;
        std::function<void(const QUrl& file)> showInFolder;
    };

    struct Dependencies {
        QueueService* queue = nullptr;              // the shared queue when null
        TranscriptDatabase* database = nullptr;     // the shared store when null
        SettingsStore* settings = nullptr;          // the shared settings when null
        NotificationCenter* notifications = nullptr; // the shared centre when null
        // The view model's own engine; a standard one when empty.
        std::function<std::unique_ptr<KeyMomentsService>()> makeService;
        // The transcript manager's display lines (the raw text comes from the store).
        std::function<std::optional<TranscriptLineSource::DisplayLines>(const QString& projectID, int track)> formattedTranscript;
        // A project's display name; the project list of the shared project manager when empty.
        std::function<QString(const QString& projectID)> projectName;
        Desktop desktop;
    };

    static constexpr int maxContextLength = 500;
    static QString seekNotificationName() { return QStringLiteral("Zelvora.SeekToTime"); }

    KeyMomentsViewModel(QString projectID, int trackID, Dependencies dependencies, QObject* parent = nullptr);
    ~KeyMomentsViewModel() override;

    // --- Published state
    QList<KeyMomentRow> keyMoments() const { return m_keyMoments; }
    QStringList sections() const { return m_sections; }
    bool isLoading() const { return m_isLoading; }
    std::optional<QString> errorMessage() const { return m_errorMessage; }
    QString errorMessageText() const { return m_errorMessage.value_or(QString()); }
    bool isLoadingAI() const { return m_isLoadingAI; }
    QSet<QString> selectedTags() const { return m_selectedTags; }
    void setSelectedTags(const QSet<QString>& tags);
    QStringList availableTags() const { return m_availableTags; }
    AIServiceType selectedServiceType() const { return m_selectedServiceType; }
    void setSelectedServiceType(AIServiceType type);
    std::optional<AIModel> selectedModel() const { return m_selectedModel; }
    QList<AIModel> availableModels() const { return m_availableModels; }
    QSet<QString> expandedSections() const { return m_expandedSections; }
    void setExpandedSections(const QSet<QString>& titles);
    bool isShowingContextSheet() const { return m_isShowingContextSheet; }
    void setShowingContextSheet(bool showing);
    QString userContext() const { return m_userContext; }
    void setUserContext(const QString& text);

    QString projectID() const { return m_projectID; }
    int trackID() const { return m_trackID; }
    bool callbackIsSet() const { return m_callbackIsSet; }
    QString activeJobKey() const;
    QString expandedSectionsKey() const;
    KeyMomentsService& keyMomentsService() const { return *m_service; }

    // --- Following, loading, sections, models, seeking
    void setSeekCallback(SeekCallback callback);
    void checkActiveJob();
    void saveExpandedSections();
    void loadExpandedSections();
    void toggleSection(const QString& title);
    void updateAvailableModels();
    void setModel(const AIModel& model);
    // Switches the AI service (the service menu): the engine, the published type, the models.
    void chooseServiceType(AIServiceType type);
    // Starts a load: the store is counted and read on its own queue, never on the GUI thread, and
    // the result is applied on a later turn of the GUI thread (a newer load, or a track change,
    // wins over an older one).
    void loadKeyMoments();
    // The pane came on screen: the store closes its pooled connections, then the moments are
    // read again (however recent the last load). Returns at once; both run on the store's queue.
    void reloadKeyMoments();
    QList<VideoKeyMoment> filteredMoments(const QString& sectionTitle) const;
    void seekTo(double seconds);

    // --- Actions
    // Checks for the key and the transcript on a worker (the keyring may wait behind a prompt, and
    // the transcript's lines are built from the store), showing the extracting state meanwhile,
    // then queues an extraction and follows it. `done` runs exactly once with whether the job (or
    // its chunked retry) completed; a refusal sets the error message and answers false. Returns
    // false when a generation is already under way.
    bool generateKeyMoments(GenerationDone done = {});
    // "Browse Files": asks for a saved model answer and imports it.
    void importAIResponseFile();
    // Imports a saved model answer (chosen or dropped) into the track, replacing its moments: the
    // file is read, parsed and stored on a worker, then the pane reloads (or shows the error).
    // False, with nothing started, while an import or extraction runs or when the files are not
    // one text file.
    bool importResponseFiles(const QList<QUrl>& files);
    // Why the files cannot be imported (not exactly one, missing, a folder, not text); none when
    // they can.
    static std::optional<QString> responseFileProblem(const QList<QUrl>& files);
    // Whether there is a transcript to send: two display lines with times, or the stored raw text.
    // Worked out on a worker; the answer arrives on the GUI thread.
    void transcriptForAI(std::function<void(bool)> answer);
    void toggleTag(const QString& tag);
    void updateTrack(int newTrack);
    void extractWithUserContext();
    void extractWithoutContext();
    void copyToClipboard();
    void exportKeyMoments(quint8 format, quint8 editor);
    void showExportResult(bool success, const std::optional<QUrl>& url);

    // Whether a generation is still waiting for its job (tests).
    int pendingGenerationCount() const { return static_cast<int>(m_waits.size()); }

signals:
    void keyMomentsChanged();
    void sectionsChanged();
    void isLoadingChanged();
    void errorMessageChanged();
    void isLoadingAIChanged();
    void selectedTagsChanged();
    void availableTagsChanged();
    void selectedServiceTypeChanged();
    void selectedModelChanged();
    void availableModelsChanged();
    void expandedSectionsChanged();
    void isShowingContextSheetChanged();
    void userContextChanged();

private:
    struct Wait;
    void subscribeToJobUpdates();
    void handleJobUpdate(const QueuedJobPtr& job);
    void queueGeneration(const std::optional<QString>& keyRefusal, bool hasTranscript, const QString& context,
                         GenerationDone done);
    std::function<bool()> transcriptCheck() const;
    void followGeneration(std::shared_ptr<Wait> wait, QueuedJobPtr job);
    void handleGenerationUpdate(std::shared_ptr<Wait> wait, QueuedJobPtr job);
    void resolve(std::shared_ptr<Wait> wait, bool completed);
    void applyLoad(quint64 load, int track, std::optional<QList<KeyMomentRow>> rows);
    void importFinished(int track, const std::optional<QString>& error);
    QString resolveProjectName() const;
    void setKeyMoments(const QList<KeyMomentRow>& rows);
    void setSections(const QStringList& sections);
    void setAvailableTags(const QStringList& tags);
    void setLoading(bool loading);
    void setErrorMessage(const std::optional<QString>& message);
    void setLoadingAI(bool loading);
    int runAlert(const AlertSpec& alert) const;

    QString m_projectID;
    int m_trackID;
    Dependencies m_deps;
    QueueService* m_queue;
    TranscriptDatabase* m_database;
    SettingsStore* m_settings;
    NotificationCenter* m_notifications;
    // Shared with an import running on a worker.
    std::shared_ptr<KeyMomentsService> m_service;

    QList<KeyMomentRow> m_keyMoments;
    QStringList m_sections;
    bool m_isLoading = true;
    std::optional<QString> m_errorMessage;
    bool m_isLoadingAI = false;
    QSet<QString> m_selectedTags;
    QStringList m_availableTags;
    AIServiceType m_selectedServiceType = AIServiceType::claude;
    std::optional<AIModel> m_selectedModel;
    QList<AIModel> m_availableModels;
    QSet<QString> m_expandedSections;
    bool m_isShowingContextSheet = false;
    QString m_userContext;

    SeekCallback m_onSeekTo;
    bool m_callbackIsSet = false;
    std::optional<QString> m_lastLoadedProject;
    std::optional<int> m_lastLoadedTrack;
    quint64 m_loadCounter = 0;
    // The newest load, as the store's queue sees it (an older load's reads are skipped there).
    std::shared_ptr<std::atomic<quint64>> m_latestLoad = std::make_shared<std::atomic<quint64>>(0);
    std::vector<std::shared_ptr<Wait>> m_waits;
};

} // namespace zelvora
