#pragma once

#include "platform/MediaProbe.h"
#include "platform/NotificationCenter.h"
#include "playback/MediaBackend.h"
#include "playback/PlaybackHooks.h"
#include "playback/PlaybackScheduler.h"
#include "projects/ProjectManager.h"

#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace zelvora {

// The state behind one open project workspace: the player of the project's video, its load
// state, times and audio tracks, the transcript's time feed, and the pause and clean-up when the
// user leaves the workspace. Lives on the GUI thread.
class VideoPlayerViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString currentProjectName READ currentProjectName NOTIFY currentProjectNameChanged)
    Q_PROPERTY(bool transcriptExists READ transcriptExists NOTIFY transcriptExistsChanged)
    Q_PROPERTY(bool reliableHasTranscript READ reliableHasTranscript NOTIFY transcriptExistsChanged)
    Q_PROPERTY(bool isVideoLoaded READ isVideoLoaded NOTIFY loadStateChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY loadStateChanged)
    Q_PROPERTY(QString loadError READ loadErrorText NOTIFY loadStateChanged)
    Q_PROPERTY(bool isPlaying READ isPlaying NOTIFY isPlayingChanged)
    Q_PROPERTY(double duration READ duration NOTIFY durationChanged)
    Q_PROPERTY(double currentTime READ currentTime NOTIFY currentTimeChanged)
    Q_PROPERTY(double progress READ progress NOTIFY currentTimeChanged)
    Q_PROPERTY(QStringList audioTrackNames READ audioTrackNames NOTIFY audioTracksChanged)
    Q_PROPERTY(int selectedAudioTrack READ selectedAudioTrack WRITE setSelectedAudioTrack NOTIFY selectedAudioTrackChanged)
public:
    using Project = ProjectManager::Project;
    // Runs the media probe for a file and hands the result back on the GUI thread.
    using ProbeRunner = std::function<void(const QString& path, std::function<void(MediaProbe::Result)> done)>;

    struct Dependencies {
        NotificationCenter* notifications = nullptr;            // default: the shared centre
        std::function<std::unique_ptr<MediaBackend>()> makeBackend; // default: libmpv
        std::function<QString(const QString& name)> projectFolder;  // default: the shared directory manager
        // Resolves bookmark data and starts counted access; the file's path, or none.
        std::function<std::optional<QString>(const QByteArray&)> resolveBookmark;
        ProbeRunner probe;                                      // default: FFmpeg on a worker thread
        std::shared_ptr<PlaybackScheduler> scheduler;          // default: QTimers
        // Runs work that reads the transcript store (default: a pool thread); its answer comes
        // back on the GUI thread.
        std::function<void(std::function<void()>)> runInBackground;
        PlaybackHooks hooks;
    };

    static constexpr const char* navigationChangedNotification = "Zelvora.NavigationChanged";
    static constexpr const char* projectChangedNotification = "Zelvora.ProjectChanged";
    static constexpr const char* previousProjectIdKey = "previousProjectID";
    static constexpr double timeObserverInterval = 0.1;
    static constexpr double cleanupDelay = 0.1;
    static constexpr double trackRetryDelay = 0.3;

    explicit VideoPlayerViewModel(Dependencies dependencies, QObject* parent = nullptr);
    explicit VideoPlayerViewModel(QObject* parent = nullptr);
    ~VideoPlayerViewModel() override;

    // --- Loading
    void loadProject(const Project& project);
    void loadVideo(const QString& path);
    // The transcript view model for the current video and track, made on first request.
    std::shared_ptr<TranscriptionTarget> getTranscriptionViewModel();
    bool hasTranscript();

    // --- Time feed and seeking
    void setupTimeObserver();
    // Moves the player to exactly this time; a time that is not finite is ignored.
    void seek(double seconds);
    // The skip buttons: 10 s back (not below 0) or forward (not beyond the duration).
    void skipBackward();
    void skipForward();

    // --- Audio tracks
    void detectAudioTracks();
    void loadAudioTrackOptions(int savedSelection, const MediaProbe::Result& probe);
    // Applies the track held in selectedAudioTrack, on the next turn of the event loop.
    void selectAudioTrack();
    void applyAudioTrackSelection();
    void saveSelectedAudioTrack();

    // --- Navigation and clean-up
    std::optional<QString> getCurrentProjectName() const;
    void play();
    void pause();
    void handleNavigationStateChange(bool isActive);
    bool hasActiveBackgroundJobs(const QString& projectName) const;
    void removeObservers();

    // --- State
    MediaBackend* player() const { return m_player.get(); }
    std::optional<Project> currentProject() const { return m_currentProject; }
    QString currentProjectName() const { return m_currentProjectName; }
    bool transcriptExists() const { return m_transcriptExists; }
    bool reliableHasTranscript() const { return m_reliableHasTranscript; }
    bool isVideoLoaded() const { return m_isVideoLoaded; }
    bool isLoading() const { return m_isLoading; }
    std::optional<QString> loadError() const { return m_loadError; }
    QString loadErrorText() const { return m_loadError.value_or(QString()); }
    bool isPlaying() const { return m_isPlaying; }
    double duration() const { return m_duration; }
    double currentTime() const { return m_currentTime; }
    double progress() const { return m_progress; }
    QStringList audioTrackNames() const { return m_audioTrackNames; }
    QList<MediaBackend::AudioOption> availableAudioTracks() const { return m_availableAudioTracks; }
    int selectedAudioTrack() const { return m_selectedAudioTrack; }
    void setSelectedAudioTrack(int track);
    std::optional<QString> currentVideoPath() const { return m_currentVideoPath; }
    std::optional<QString> currentSecurityScopedPath() const { return m_currentSecurityScopedPath; }
    bool hasTimeObserver() const { return m_observedTimeObserver.has_value(); }
    bool hasPendingCleanup() const { return m_cleanupTask.has_value(); }
    std::shared_ptr<TranscriptionTarget> transcriptionViewModel() const { return m_transcriptionViewModel; }
    // Called with every new play state (the workspace view installs it).
    std::function<void(bool)> updatePlayState;

signals:
    void currentProjectNameChanged(const QString& name);
    void transcriptExistsChanged();
    void loadStateChanged();
    void isPlayingChanged();
    void durationChanged();
    void currentTimeChanged();
    void audioTracksChanged();
    void selectedAudioTrackChanged();
    // The views should read the model again (after a load settles or tracks change).
    void changed();
    void backgroundCleanupCompleted();

private:
    struct CleanupTarget {
        QString projectName;  // the project the clean-up was scheduled for
        quint64 loadGeneration = 0;
    };

    void handleNavigationChangeNotification();
    void handleProjectChangeNotification(const Notification& notification);
    void observePlayerItemStatus(MediaBackend::Status status, const QString& error);
    void playerItemDidFailToPlay();
    void playerItemDidPlayToEnd();
    void report(double seconds);
    void performBackgroundCleanup(const CleanupTarget& target);
    void unloadVideo(const QString& error);
    void setLoadState(bool isLoading, bool isVideoLoaded, std::optional<QString> error);
    void setPlaying(bool playing);
    void setTranscriptFlags(bool exists);
    // Asks the store on a worker whether the selected track has a transcript; an answer for a
    // track or video no longer selected is dropped.
    void refreshTranscriptFlags();
    void setTimes(double currentTime, double progress);
    void setDuration(double duration);
    QString metadataPath(const QString& projectName) const;

    Dependencies m_deps;
    NotificationCenter* m_notifications = nullptr;
    std::unique_ptr<MediaBackend> m_player;
    std::optional<MediaBackend::ObserverToken> m_observedTimeObserver;
    std::optional<Project> m_currentProject;
    QString m_currentProjectName;
    bool m_transcriptExists = false;
    bool m_reliableHasTranscript = false;
    bool m_isVideoLoaded = false;
    bool m_isLoading = false;
    std::optional<QString> m_loadError;
    bool m_isPlaying = false;
    double m_duration = 0.0;
    double m_currentTime = 0.0;
    double m_progress = 0.0;
    QStringList m_audioTrackNames;
    int m_selectedAudioTrack = 0;
    QList<MediaBackend::AudioOption> m_availableAudioTracks;
    std::optional<QString> m_currentVideoPath;
    std::optional<QString> m_currentSecurityScopedPath;
    std::optional<PlaybackScheduler::Handle> m_cleanupTask;
    std::shared_ptr<TranscriptionTarget> m_transcriptionViewModel;
    // Counts the items given to the player; work scheduled for one item checks it is still current.
    quint64 m_loadGeneration = 0;
    NotificationObservation m_navigationObservation;
    NotificationObservation m_projectObservation;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace zelvora
