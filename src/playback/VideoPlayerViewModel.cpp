/*
 * Drives one video player for the current project and publishes its state through signals.
 * loadProject reads the project's metadata for a bookmark and a saved audio track, then loadVideo
 * creates the backend on first use and hands it the file. The backend's ReadyToPlay status queues
 * track detection, the probe runs off the GUI thread, loadAudioTrackOptions picks the track, and a
 * queued applyAudioTrackSelection switches the backend, updates the transcription view model,
 * writes the choice back to the metadata and rechecks for a transcript in the background.
 * m_loadGeneration rises with every load and unload, and every late callback compares it, so work
 * started for an earlier item is dropped. Navigation away pauses and schedules a delayed clean-up
 * that removes the time observer unless the project still has background jobs.
 */
#include "playback/VideoPlayerViewModel.h"

#include "platform/GuiThread.h"
#include "platform/Log.h"
#include "platform/WaitingWork.h"
#include "playback/MpvMediaBackend.h"
#include "playback/TimerScheduler.h"
#include "projects/ProjectDirectoryManager.h"
#include "projects/ProjectMetadata.h"
#include "projects/SecurityScopedResourceManager.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonValue>
#include <QLocale>
#include <QPointer>
#include <QThread>

#include <cmath>
#include <limits>

namespace zelvora {

namespace {

// Log lines say whether they came from the GUI thread or another thread, which is how work posted
// across threads can be followed.
void trace(const QString& message)
{
    logLine(QStringLiteral("🧵 [THREAD] VideoPlayerViewModel [%1]: %2")
                .arg(isGuiThread() ? QStringLiteral("Main Thread") : QStringLiteral("Background Thread"), message));
}

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// NaN and infinity become 0 so that published times and durations are always finite.
double finiteOrZero(double value)
{
    return std::isfinite(value) ? value : 0.0;
}

// An integer stored as a JSON number: whole and within int's range.
std::optional<int> jsonInt(const QJsonValue& value)
{
    // Only JSON numbers count; a string such as "2" or a bool gives none.
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    // 3.0 passes as 3, while 2.5, NaN and 1e10 all give none.
    if (!std::isfinite(number) || number != std::trunc(number) || number < std::numeric_limits<int>::min()
        || number > std::numeric_limits<int>::max())
        return std::nullopt;
    return static_cast<int>(number);
}

// The names are 1-based while track indices are 0-based: a count of 3 gives "Track 1" to "Track
// 3", and 0 or less gives an empty list.
QStringList trackNames(int count)
{
    QStringList names;
    for (int i = 0; i < count; ++i)
        names << QStringLiteral("Track %1").arg(i + 1);
    return names;
}

} // namespace

VideoPlayerViewModel::VideoPlayerViewModel(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_deps(std::move(dependencies))
{
    // Without an injected notification centre the shared one is used.
    m_notifications = m_deps.notifications ? m_deps.notifications : &NotificationCenter::shared();
    // Each of these dependencies left empty is filled with a default here, so later code calls
    // them without checking; only the members of hooks are checked where they are used.
    if (!m_deps.makeBackend)
        m_deps.makeBackend = [] { return std::make_unique<MpvMediaBackend>(); };
    if (!m_deps.projectFolder)
        m_deps.projectFolder = [](const QString& name) {
            return ProjectDirectoryManager::shared().getProjectDirectory(name, "VideoPlayerViewModel");
        };
    if (!m_deps.resolveBookmark)
        m_deps.resolveBookmark = [](const QByteArray& data) -> std::optional<QString> {
            const std::optional<QUrl> url = SecurityScopedResourceManager::shared().resolveBookmark(data);
            // A bookmark that resolves to nothing, or to a URL that is not a local file, gives
            // none, and loadProject then falls back to the recorded video path.
            if (!url || !url->isLocalFile())
                return std::nullopt;
            return url->toLocalFile();
        };
    if (!m_deps.probe) {
        m_deps.probe = [this](const QString& path, std::function<void(MediaProbe::Result)> done) {
            QPointer<VideoPlayerViewModel> self(this);
            // Reading the file may wait for a slow or remote disk: on the waiting-work pool.
            runWaitingWork([self, path, done = std::move(done)] {
                MediaProbe::Result result = MediaProbe::probe(path);
                // The probe itself always runs to the end; the QPointer is checked on the GUI
                // thread so done is never called after this object is gone.
                runOnGuiThread([self, result, done] {
                    if (self)
                        done(result);
                });
            });
        };
    }
    if (!m_deps.scheduler)
        m_deps.scheduler = std::make_shared<TimerScheduler>();
    if (!m_deps.runInBackground)
        m_deps.runInBackground = [](std::function<void()> work) { runWaitingWork(std::move(work)); };

    // Both observers end with this object. A notice may be posted on any thread: the guard made
    // here, on the GUI thread, goes along to the GUI thread with the work.
    const QPointer<VideoPlayerViewModel> self(this);
    m_navigationObservation = NotificationObservation(*m_notifications, QString::fromLatin1(navigationChangedNotification),
        [self, alive = std::weak_ptr<bool>(m_alive)](const Notification&) {
            if (alive.expired())
                return;
            // The weak pointer from m_alive is checked on the posting thread, and the QPointer is
            // checked again where the work runs.
            runOnGuiThread(self, [self] { self->handleNavigationChangeNotification(); });
        });
    m_projectObservation = NotificationObservation(*m_notifications, QString::fromLatin1(projectChangedNotification),
        [self, alive = std::weak_ptr<bool>(m_alive)](const Notification& notification) {
            if (alive.expired())
                return;
            // The notification is copied into the posted work, so its userInfo is still there when
            // the handler runs on the GUI thread.
            runOnGuiThread(self, [self, notification] { self->handleProjectChangeNotification(notification); });
        });
}

VideoPlayerViewModel::VideoPlayerViewModel(QObject* parent)
    : VideoPlayerViewModel(Dependencies{}, parent)
{
}

VideoPlayerViewModel::~VideoPlayerViewModel()
{
    // Observations are dropped first, so no new notice can queue work; then the pending clean-up
    // is cancelled on the scheduler, which is a shared object and may outlive this one, and the
    // time observer is removed from the backend.
    m_navigationObservation.reset();
    m_projectObservation.reset();
    if (m_cleanupTask)
        m_deps.scheduler->cancel(*m_cleanupTask);
    if (m_player && m_observedTimeObserver)
        m_player->removeTimeObserver(*m_observedTimeObserver);
}

// ---------------------------------------------------------------------------------------------
// Notifications

void VideoPlayerViewModel::handleNavigationChangeNotification()
{
    logLine(QStringLiteral("📱 [NAVIGATION] VideoPlayerViewModel: Received navigation change notification"));
    // A navigation notice always counts as leaving, so it pauses and schedules the clean-up.
    handleNavigationStateChange(false);
}

void VideoPlayerViewModel::handleProjectChangeNotification(const Notification& notification)
{
    logLine(QStringLiteral("📱 [NAVIGATION] VideoPlayerViewModel: Received project change notification"));
    const QVariant value = notification.userInfo.value(QString::fromLatin1(previousProjectIdKey));
    // Only a string previous-project value is used; a missing value or one of another type leaves
    // the player alone.
    if (!value.isValid() || value.typeId() != QMetaType::QString)
        return;
    const QString previous = value.toString();
    logLine(QStringLiteral("📱 [NAVIGATION] Previous project ID: ") + previous);
    // A project is known everywhere by its folder name; the application state posts that name.
    if (!m_currentProject || m_currentProject->name != previous)
        return;
    // Reached only when the project being left is the one loaded here.
    logLine(QStringLiteral("📱 [NAVIGATION] Cleaning up resources for previous project"));
    trace(QStringLiteral("Legacy cleanup method called"));
    handleNavigationStateChange(false);
}

// ---------------------------------------------------------------------------------------------
// Loading

QString VideoPlayerViewModel::metadataPath(const QString& projectName) const
{
    const QString folder = m_deps.projectFolder(projectName);
    // An empty folder gives an empty path, which callers treat as having no metadata.
    if (folder.isEmpty())
        return {};
    return ProjectMetadata::pathInFolder(folder);
}

void VideoPlayerViewModel::loadProject(const Project& project)
{
    logLine(QStringLiteral("DEBUG: 🔄 [LOAD-PROJECT] Loading project: ") + project.name);
    // Worked out before m_currentProject is replaced, because it decides below whether the track
    // selection falls back to 0.
    const bool otherProject = !m_currentProject || m_currentProject->name != project.name;
    m_currentProject = project;
    if (m_currentProjectName != project.name) {
        m_currentProjectName = project.name;
        emit currentProjectNameChanged(m_currentProjectName);
    }
    // A track chosen for another project says nothing about this one.
    std::optional<int> savedTrack;

    std::optional<QString> resolvedPath;
    const QString path = metadataPath(project.name);
    // Without a metadata file there is neither bookmark nor saved track, and the recorded
    // videoPath is used as it is.
    if (!path.isEmpty() && QFileInfo::exists(path)) {
        QString error;
        const std::optional<QJsonObject> metadata = ProjectMetadata::read(path, &error);
        if (!metadata) {
            logLine(QStringLiteral("DEBUG: ⚠️ [LOAD-PROJECT] Error reading metadata: ") + error);
        } else {
            const QJsonValue bookmark = metadata->value(ProjectMetadata::bookmarkDataKey);
            if (bookmark.isString()) {
                logLine(QStringLiteral("DEBUG: 🔑 [LOAD-PROJECT] Found bookmark data, attempting to resolve"));
                // AbortOnBase64DecodingErrors makes bad input fail outright instead of yielding
                // partly decoded bytes that would then be resolved.
                const auto decoded = QByteArray::fromBase64Encoding(bookmark.toString().toLatin1(),
                                                                    QByteArray::AbortOnBase64DecodingErrors);
                if (!decoded) {
                    // The recorded path still names the video; the bookmark is only a better way to it.
                    logLine(QStringLiteral("DEBUG: ❌ [LOAD-PROJECT] Invalid bookmark data encoding"));
                } else if (const std::optional<QString> resolved = m_deps.resolveBookmark(*decoded)) {
                    logLine(QStringLiteral("DEBUG: ✅ [LOAD-PROJECT] Successfully started accessing security-scoped resource"));
                    resolvedPath = *resolved;
                    m_currentSecurityScopedPath = *resolved;
                } else {
                    logLine(QStringLiteral("DEBUG: ⚠️ [LOAD-PROJECT] Failed to start accessing security-scoped resource"));
                }
            }
            const QJsonValue track = metadata->value(ProjectMetadata::selectedAudioTrackKey);
            if (const std::optional<int> n = jsonInt(track)) {
                logLine(QStringLiteral("DEBUG: 🔖 [TRACK PERSISTENCE] Found saved audio track: %1 for project: %2")
                            .arg(*n).arg(project.name));
                // A negative saved track is logged but not used.
                if (*n >= 0) {
                    savedTrack = *n;
                    logLine(QStringLiteral("DEBUG: 🔖 [TRACK PERSISTENCE] Pre-set selectedAudioTrack to %1").arg(*n));
                }
            } else {
                logLine(QStringLiteral("DEBUG: 🔍 [TRACK PERSISTENCE] No saved audio track in metadata for project: ")
                        + project.name);
            }
        }
    }
    // A saved track always wins; otherwise only a change of project resets the track to 0, so
    // loading the same project again without a saved track keeps the current choice.
    if (savedTrack)
        setSelectedAudioTrack(*savedTrack);
    else if (otherProject)
        setSelectedAudioTrack(0);

    // A resolved bookmark path is preferred to the recorded path.
    const QString videoPath = resolvedPath.value_or(project.videoPath);
    logLine(QStringLiteral("DEBUG: 🎬 [LOAD-PROJECT] Final video URL: ") + videoPath);
    if (videoPath.isEmpty()) {
        // Never leave the previous project's video playing under this one.
        unloadVideo(QStringLiteral("No video file is recorded for this project"));
        return;
    }
    loadVideo(videoPath);
    logLine(QStringLiteral("DEBUG: 🔍 [LOAD-PROJECT] Video loading started, tracks will be detected when ready"));
}

void VideoPlayerViewModel::loadVideo(const QString& path)
{
    logLine(QStringLiteral("DEBUG: 🎬 [LOAD-VIDEO] Loading video from URL: ") + path);
    // Marks the player as loading, keeps the loaded flag as it was and clears any earlier error.
    setLoadState(true, m_isVideoLoaded, std::nullopt);
    // The old item is paused before its source is replaced, and the published state says not
    // playing.
    if (m_player)
        m_player->pause();
    setPlaying(false);

    // Raised before the new source is set, so queued ReadyToPlay work, probes and retries for the
    // previous item see a different generation and stop.
    ++m_loadGeneration;
    if (!m_player) {
        // The backend is created once and reused for every later video; its callbacks are
        // installed only at creation.
        m_player = m_deps.makeBackend();
        m_player->setCallbacks({
            [this](MediaBackend::Status status, const QString& error) { observePlayerItemStatus(status, error); },
            [this](const QString&) { playerItemDidFailToPlay(); },
            [this] { playerItemDidPlayToEnd(); },
        });
    }
    m_currentVideoPath = path;
    m_player->setSource(path);
    // Times read zero until the new item reports, and setupTimeObserver replaces the previous
    // observer rather than adding a second one.
    setTimes(0.0, 0.0);
    setupTimeObserver();
}

void VideoPlayerViewModel::unloadVideo(const QString& error)
{
    // Raising the generation drops queued detection and retries for the item being removed.
    ++m_loadGeneration;
    if (m_player) {
        m_player->pause();
        // The observer is removed before the source is cleared, and the optional is reset below
        // even without a backend.
        if (m_observedTimeObserver)
            m_player->removeTimeObserver(*m_observedTimeObserver);
        m_player->clearSource();
    }
    m_observedTimeObserver.reset();
    m_currentVideoPath.reset();
    setPlaying(false);
    setTimes(0.0, 0.0);
    setDuration(0.0);
    m_availableAudioTracks.clear();
    m_audioTrackNames.clear();
    // Emitted even when the track lists were already empty, so views always redraw after an
    // unload.
    emit audioTracksChanged();
    logLine(QStringLiteral("DEBUG: ❌ [LOAD-VIDEO] Error: ") + error);
    // The error stays in the load state with both loading and loaded false, which is what the
    // views show in place of the video.
    setLoadState(false, false, error);
    emit changed();
}

void VideoPlayerViewModel::observePlayerItemStatus(MediaBackend::Status status, const QString& error)
{
    logLine(QStringLiteral("DEBUG: 🎬 [LOAD-VIDEO] Player item status changed: %1").arg(static_cast<int>(status)));
    switch (status) {
    case MediaBackend::Status::ReadyToPlay: {
        setLoadState(false, true, std::nullopt);
        // The backend's duration is used first; a NaN becomes 0, and setDuration also turns any
        // non-positive value into 0, meaning unknown.
        setDuration(finiteOrZero(m_player ? m_player->duration() : 0.0));
        logLine(QStringLiteral("DEBUG: 🎬 [LOAD-VIDEO] Video ready, detecting audio tracks..."));
        const quint64 generation = m_loadGeneration;
        // Detection is queued rather than run inside the backend's callback, and the generation
        // check drops it if another load or unload happens before it runs.
        QMetaObject::invokeMethod(this, [this, generation] {
            if (generation != m_loadGeneration)
                return;
            detectAudioTracks();
            emit changed();
        }, Qt::QueuedConnection);
        break;
    }
    case MediaBackend::Status::Failed:
        // An empty error text gets a generic message, so the published error is never empty after
        // a failure.
        if (!error.isEmpty()) {
            logLine(QStringLiteral("DEBUG: ❌ [LOAD-VIDEO] Error: ") + error);
            setLoadState(false, false, QStringLiteral("Failed to load video: ") + error);
        } else {
            logLine(QStringLiteral("DEBUG: ❌ [LOAD-VIDEO] Failed for unknown reason"));
            setLoadState(false, false, QStringLiteral("Failed to load video for unknown reason"));
        }
        emit changed();
        break;
    case MediaBackend::Status::Unknown:
        // Unknown status is only logged; the load state stays as it was.
        logLine(QStringLiteral("DEBUG: 🎬 [LOAD-VIDEO] Player item status: %1").arg(static_cast<int>(status)));
        break;
    }
}

void VideoPlayerViewModel::playerItemDidFailToPlay()
{
    // A failure during playback is published like a load failure, with the loaded flag false.
    setLoadState(false, false, QStringLiteral("Failed to play the selected video"));
    emit changed();
}

// At its end the player stops by itself: the controls offer Play again, and the time shows the
// end rather than the last periodic report before it.
void VideoPlayerViewModel::playerItemDidPlayToEnd()
{
    logLine(QStringLiteral("DEBUG: 🎬 [PLAYBACK] Reached the end of the video"));
    if (m_player)
        report(m_duration > 0.0 ? m_duration : m_player->currentTime());
    setPlaying(false);
    // updatePlayState is an optional callback; without one only the isPlaying signal tells the
    // host.
    if (updatePlayState)
        updatePlayState(false);
}

std::shared_ptr<TranscriptionTarget> VideoPlayerViewModel::getTranscriptionViewModel()
{
    // The cached view model is reused only while it serves the selected track; otherwise a new one
    // replaces it.
    if (m_transcriptionViewModel && m_transcriptionViewModel->audioTrack() == m_selectedAudioTrack)
        return m_transcriptionViewModel;
    if (m_transcriptionViewModel) {
        logLine(QStringLiteral("🔍 [TRACK CONSISTENCY] Existing TranscriptionViewModel has track %1 but current selection is %2")
                    .arg(m_transcriptionViewModel->audioTrack()).arg(m_selectedAudioTrack));
        logLine(QStringLiteral("🔍 [TRACK CONSISTENCY] Creating a new TranscriptionViewModel with the correct track"));
    }
    // Without a factory there is no transcription view model at all.
    if (!m_deps.hooks.makeTranscriptionViewModel)
        return nullptr;
    if (!m_player || !m_player->hasItem() || !m_currentVideoPath)
        return m_deps.hooks.makeTranscriptionViewModel(QString(), QStringLiteral("unknown"), 0);

    // An empty project name is passed as "unknown".
    const QString projectId = m_currentProjectName.isEmpty() ? QStringLiteral("unknown") : m_currentProjectName;
    logLine(QStringLiteral("🔍 Creating TranscriptionViewModel with asset containing %1 audio tracks")
                .arg(m_availableAudioTracks.size()));
    logLine(QStringLiteral("🔍 Using audio track index: %1").arg(m_selectedAudioTrack));
    logLine(QStringLiteral("🔴 DEBUG: Initializing TranscriptionViewModel with track %1").arg(m_selectedAudioTrack));
    logLine(QStringLiteral("🔍 [TRACK CONSISTENCY] VideoPlayerViewModel.getTranscriptionViewModel - UI Track: %1, Internal index: %2")
                .arg(m_selectedAudioTrack + 1).arg(m_selectedAudioTrack));
    // Caching it lets report feed it the time and lets applyAudioTrackSelection move it to a new
    // track.
    m_transcriptionViewModel = m_deps.hooks.makeTranscriptionViewModel(*m_currentVideoPath, projectId, m_selectedAudioTrack);
    logLine(QStringLiteral("🔍 [TRACK CONSISTENCY] Created TranscriptionViewModel with track index: %1").arg(m_selectedAudioTrack));
    return m_transcriptionViewModel;
}

bool VideoPlayerViewModel::hasTranscript()
{
    if (m_currentProjectName.isEmpty())
        return false;
    const int track = m_selectedAudioTrack;
    logLine(QStringLiteral("DEBUG: 🔍 hasTranscript() - Using audio track index %1 directly from selectedAudioTrack %1").arg(track));
    // Without the hook the answer is false; unlike refreshTranscriptFlags, this checks on the
    // calling thread and updates the flags at once.
    const bool answer = m_deps.hooks.hasValidTranscript && m_deps.hooks.hasValidTranscript(m_currentProjectName, track);
    setTranscriptFlags(answer);
    return answer;
}

// ---------------------------------------------------------------------------------------------
// Time feed and seeking

void VideoPlayerViewModel::setupTimeObserver()
{
    // The old observer is removed first, so the backend never holds more than one observer from
    // this object.
    if (m_observedTimeObserver && m_player)
        m_player->removeTimeObserver(*m_observedTimeObserver);
    m_observedTimeObserver.reset();
    if (!m_player)
        return;
    m_observedTimeObserver = m_player->addPeriodicTimeObserver(timeObserverInterval, [this](double seconds) { report(seconds); });
}

void VideoPlayerViewModel::report(double seconds)
{
    const double s = finiteOrZero(seconds);
    // The transcription view model gets the same finite time the controls show.
    if (m_transcriptionViewModel)
        m_transcriptionViewModel->setCurrentTime(s);
    // Progress is time over duration, so 30 s of 120 s gives 0.25; with the duration unknown the
    // previous progress is kept.
    setTimes(s, m_duration > 0.0 ? s / m_duration : m_progress);
}

void VideoPlayerViewModel::seek(double seconds)
{
    // Non-finite targets are ignored, and negative ones become 0.
    if (!m_player || !std::isfinite(seconds))
        return;
    m_player->seek(std::max(0.0, seconds));
}

void VideoPlayerViewModel::skipBackward()
{
    if (!m_player)
        return;
    // From 4 s the target clamps to 0 instead of −6.
    seek(std::max(0.0, finiteOrZero(m_player->currentTime()) - 10.0));
}

void VideoPlayerViewModel::skipForward()
{
    if (!m_player)
        return;
    const double target = finiteOrZero(m_player->currentTime()) + 10.0;
    // From 115 s of a 120 s video the target is 120, not 125; with the duration unknown the full
    // 10 s is added unclamped.
    seek(m_duration > 0.0 ? std::min(target, m_duration) : target);
}

// ---------------------------------------------------------------------------------------------
// Audio tracks

void VideoPlayerViewModel::setSelectedAudioTrack(int track)
{
    // Negative tracks become 0, and setting the current value emits nothing.
    const int value = std::max(0, track);
    if (value == m_selectedAudioTrack)
        return;
    m_selectedAudioTrack = value;
    emit selectedAudioTrackChanged();
}

void VideoPlayerViewModel::detectAudioTracks()
{
    // Detection needs both an item in the backend and a known path to probe.
    if (!m_player || !m_player->hasItem() || !m_currentVideoPath) {
        logLine(QStringLiteral("DEBUG: ❌ [TRACK DETECTION] No video loaded. Cannot detect audio tracks."));
        return;
    }
    logLine(QStringLiteral("DEBUG: 🔍 [TRACK DETECTION] Detecting audio tracks..."));
    // The selection at the moment detection starts, such as a track restored from metadata, is the
    // one loadAudioTrackOptions tries to keep.
    const int saved = m_selectedAudioTrack;
    logLine(QStringLiteral("DEBUG: 🔖 [TRACK PERSISTENCE] Current track selection: %1").arg(saved));
    logLine(QStringLiteral("DEBUG: 🔄 [TRACK DETECTION] Loading asset properties..."));
    const quint64 generation = m_loadGeneration;
    QPointer<VideoPlayerViewModel> self(this);
    m_deps.probe(*m_currentVideoPath, [self, generation, saved](MediaProbe::Result result) {
        // A probe of an item the player no longer holds has nothing to say about the current one.
        if (!self || generation != self->m_loadGeneration)
            return;
        self->loadAudioTrackOptions(saved, result);
    });
}

void VideoPlayerViewModel::loadAudioTrackOptions(int savedSelection, const MediaProbe::Result& probe)
{
    // Every caller reaches this through the GUI-thread hop in the probe, and the members below are
    // touched without locks.
    Q_ASSERT(isGuiThread());
    if (!m_player || !m_player->hasItem()) {
        logLine(QStringLiteral("DEBUG: ❌ [TRACK DETECTION] No player item available."));
        return;
    }
    logLine(QStringLiteral("DEBUG: 🔍 [TRACK DETECTION] Examining audio tracks in asset"));
    // A failed probe counts as no audio streams and is used only when the backend lists no
    // options.
    const int probedCount = probe.ok ? probe.audioStreamCount() : 0;
    logLine(QStringLiteral("DEBUG: 🔍 [TRACK DETECTION] Direct API found %1 audio tracks").arg(probedCount));
    // A positive duration from the probe overrides the one the backend gave at ReadyToPlay.
    if (probe.ok && probe.duration && *probe.duration > 0.0)
        setDuration(*probe.duration);

    m_audioTrackNames.clear();
    m_availableAudioTracks.clear();
    const QList<MediaBackend::AudioOption> options = m_player->audioOptions();

    // The backend's own options are preferred; the probed count serves only as the fallback below.
    if (!options.isEmpty()) {
        logLine(QStringLiteral("DEBUG: ✅ [TRACK DETECTION] Found %1 audio track options in selection group").arg(options.size()));
        for (int i = 0; i < options.size(); ++i) {
            // A language code becomes its native name through QLocale; an empty code, or a locale
            // with no name, reads "Unknown".
            const QString language = options[i].language.isEmpty() ? QStringLiteral("Unknown")
                                                                    : QLocale(options[i].language).nativeLanguageName();
            logLine(QStringLiteral("DEBUG: 🎵 [TRACK DETECTION] Track %1: %2 (%3)")
                        .arg(i).arg(options[i].displayName, language.isEmpty() ? QStringLiteral("Unknown") : language));
            m_availableAudioTracks.append(options[i]);
        }
        const int n = static_cast<int>(m_availableAudioTracks.size());
        m_audioTrackNames = trackNames(n);
        // A saved track within range wins; otherwise an out-of-range choice falls back to 0 and
        // then the backend's current track is adopted if it is in range. With saved 3, two options
        // and the backend on 1, the result is 1.
        if (savedSelection >= 0 && savedSelection < n) {
            setSelectedAudioTrack(savedSelection);
            logLine(QStringLiteral("DEBUG: 🔖 [TRACK PERSISTENCE] Using saved track selection: %1").arg(savedSelection));
        } else {
            if (m_selectedAudioTrack >= n) {
                setSelectedAudioTrack(0);
                logLine(QStringLiteral("DEBUG: ℹ️ [TRACK DETECTION] Reset selected audio track to 0 (was out of bounds)"));
            }
            const std::optional<int> current = m_player->selectedAudioOption();
            if (current && *current >= 0 && *current < n) {
                setSelectedAudioTrack(*current);
                logLine(QStringLiteral("DEBUG: ℹ️ [TRACK DETECTION] Current selection is track %1: %2")
                            .arg(*current).arg(m_availableAudioTracks[*current].displayName));
            }
        }
        logLine(QStringLiteral("DEBUG: ✅ [TRACK DETECTION] Selected audio track index: %1").arg(m_selectedAudioTrack));
        emit audioTracksChanged();
        emit changed();
        // The selection is applied on a later turn of the event loop, after views have seen the
        // new track list.
        selectAudioTrack();
        logLine(QStringLiteral("DEBUG: 🔖 [TRACK PERSISTENCE] Applied audio track: %1").arg(m_selectedAudioTrack));
        return;
    }

    logLine(QStringLiteral("DEBUG: ⚠️ [TRACK DETECTION] No audio selection group in asset"));
    // Without backend options, the probed stream count decides whether there are tracks at all.
    const int n = probedCount;
    if (n == 0) {
        logLine(QStringLiteral("DEBUG: ❌ [TRACK DETECTION] No audio tracks found in the asset at all."));
        // With no tracks found, only audioTracksChanged is emitted and the selection is left as it
        // was.
        emit audioTracksChanged();
        return;
    }
    logLine(QStringLiteral("DEBUG: ℹ️ [TRACK DETECTION] Creating fallback track data for %1 tracks").arg(n));
    // The fallback has names only; m_availableAudioTracks stays empty, and no selection is applied
    // to the backend.
    m_audioTrackNames = trackNames(n);
    logLine(QStringLiteral("DEBUG: ✅ [TRACK DETECTION] Setup %1 basic audio tracks").arg(m_audioTrackNames.size()));
    for (int i = 0; i < m_audioTrackNames.size(); ++i)
        logLine(QStringLiteral("DEBUG: 🎵 [TRACK DETECTION] Track %1: %2").arg(i).arg(m_audioTrackNames[i]));
    // A saved track within range is kept, and anything else goes to 0.
    if (savedSelection >= 0 && savedSelection < n) {
        setSelectedAudioTrack(savedSelection);
        logLine(QStringLiteral("DEBUG: 🔖 [TRACK PERSISTENCE] Restored saved track selection: %1").arg(savedSelection));
    } else {
        setSelectedAudioTrack(0);
        logLine(QStringLiteral("DEBUG: 🔖 [TRACK PERSISTENCE] Using default track selection: 0"));
    }
    emit audioTracksChanged();
    emit changed();
}

void VideoPlayerViewModel::selectAudioTrack()
{
    // Queued so it runs after the current event handling; the selection is read when it runs, not
    // when it was queued.
    QMetaObject::invokeMethod(this, [this] { applyAudioTrackSelection(); }, Qt::QueuedConnection);
}

void VideoPlayerViewModel::applyAudioTrackSelection()
{
    const int sel = m_selectedAudioTrack;
    logLine(QStringLiteral("🔊 Applying audio track selection: %1").arg(sel));
    logLine(QStringLiteral("🔊 [TRACK DEBUG] Selected audio track in VideoPlayerViewModel: %1").arg(sel));
    logLine(QStringLiteral("🔴 DEBUG: Audio track changed to: %1").arg(sel));
    logLine(QStringLiteral("🔍 [TRACK CONSISTENCY] VideoPlayerViewModel - UI Track: %1, Internal track index: %1").arg(sel));
    // The selection index is never negative because setSelectedAudioTrack clamps it, so only the
    // upper bound needs checking here.
    if (!m_player || !m_player->hasItem() || m_availableAudioTracks.isEmpty() || sel >= m_availableAudioTracks.size()) {
        logLine(QStringLiteral("🔊 Cannot apply track selection - invalid state"));
        return;
    }
    const MediaBackend::AudioOption option = m_availableAudioTracks[sel];
    logLine(QStringLiteral("🔊 Selecting audio track: ") + option.displayName);
    m_player->selectAudioOption(sel);

    // The backend's answer is read back to check that the switch took hold.
    const std::optional<int> current = m_player->selectedAudioOption();
    if (!current) {
        logLine(QStringLiteral("🔊 [TRACK VERIFY] ❌ ERROR: Failed to apply track selection - no track is selected!"));
        // One more attempt, but only for the same item and while the user still wants this track.
        const quint64 generation = m_loadGeneration;
        QPointer<VideoPlayerViewModel> self(this);
        // At most one retry, after trackRetryDelay; the handle is not kept, so the QPointer check
        // is what covers destruction, and the retry is dropped if the item or the chosen track has
        // changed.
        m_deps.scheduler->schedule(trackRetryDelay, [self, generation, sel] {
            if (!self || !self->m_player || generation != self->m_loadGeneration || self->m_selectedAudioTrack != sel) {
                logLine(QStringLiteral("🔊 [TRACK VERIFY] Retry dropped: the video or the chosen track has changed"));
                return;
            }
            logLine(QStringLiteral("🔊 [TRACK VERIFY] Retrying track selection after delay..."));
            self->m_player->selectAudioOption(sel);
        });
    } else {
        const QString currentName = *current >= 0 && *current < m_availableAudioTracks.size()
                                        ? m_availableAudioTracks[*current].displayName : QString();
        logLine(QStringLiteral("🔊 [TRACK VERIFY] 🟢 Selection applied successfully. Current track: ") + currentName);
        // A different track than the one requested is only logged; the selection keeps the
        // requested index.
        if (*current != sel) {
            logLine(QStringLiteral("🔊 [TRACK VERIFY] ⚠️ WARNING: Current selection doesn't match requested selection!"));
            logLine(QStringLiteral("🔊 [TRACK VERIFY] Requested: %1, Current: %2").arg(option.displayName, currentName));
        }
    }

    logLine(QStringLiteral("🔊 [TRACK CHANGE] Broadcasting reset to all transcription view models before track change"));
    // Every transcription view model is reset through the hook first, then the cached one is moved
    // to the new track.
    if (m_deps.hooks.broadcastReset)
        m_deps.hooks.broadcastReset();
    if (m_transcriptionViewModel) {
        logLine(QStringLiteral("🔍 [TRACK CONSISTENCY] Now updating TranscriptionViewModel.audioTrack to %1").arg(sel));
        m_transcriptionViewModel->updateTrack(sel);
        logLine(QStringLiteral("🔊 [TRACK SYNC] Updated TranscriptionViewModel.audioTrack to %1").arg(sel));
    } else {
        logLine(QStringLiteral("🔍 [TRACK CONSISTENCY] No existing TranscriptionViewModel, it will be created with track %1 when needed").arg(sel));
    }
    logLine(QStringLiteral("🔴 DEBUG: TranscriptionViewModel updated for new track: %1").arg(sel));
    // The choice is saved and the transcript flags rechecked for the new track, even when the
    // backend reported no selection.
    saveSelectedAudioTrack();
    refreshTranscriptFlags();
    emit changed();
}

void VideoPlayerViewModel::refreshTranscriptFlags()
{
    // With no project the flags are cleared at once, without touching the background.
    if (m_currentProjectName.isEmpty()) {
        setTranscriptFlags(false);
        return;
    }
    // Project, track, generation and hook are copied, so the background work reads no member of
    // this object.
    const QString project = m_currentProjectName;
    const int track = m_selectedAudioTrack;
    const quint64 generation = m_loadGeneration;
    auto check = m_deps.hooks.hasValidTranscript;
    QPointer<VideoPlayerViewModel> self(this);
    m_deps.runInBackground([self, check, project, track, generation] {
        const bool exists = check && check(project, track);
        runOnGuiThread([self, exists, project, track, generation] {
            // The answer is dropped if this object is gone or the load, track or project changed
            // while the check ran.
            if (!self || generation != self->m_loadGeneration || track != self->m_selectedAudioTrack
                || project != self->m_currentProjectName)
                return;
            self->setTranscriptFlags(exists);
        });
    });
}

void VideoPlayerViewModel::saveSelectedAudioTrack()
{
    const std::optional<QString> name = getCurrentProjectName();
    // Without a project name nothing is saved.
    if (!name) {
        logLine(QStringLiteral("🔴 Cannot save track selection - no project name available"));
        return;
    }
    logLine(QStringLiteral("🔖 [TRACK PERSISTENCE] Saving selected track %1 to project metadata").arg(m_selectedAudioTrack));
    const QString path = metadataPath(*name);
    // A missing metadata file is not created here; the choice is then kept only in memory.
    if (path.isEmpty() || !QFileInfo::exists(path)) {
        logLine(QStringLiteral("⚠️ [TRACK PERSISTENCE] Metadata file not found at: ") + path);
        return;
    }
    QString error;
    // Written through a temporary file and renamed; every other key keeps its value, and a file
    // that cannot be read is left exactly as it is.
    if (!ProjectMetadata::update(path, QJsonObject{{ProjectMetadata::selectedAudioTrackKey, m_selectedAudioTrack}}, &error)) {
        logLine(QStringLiteral("❌ [TRACK PERSISTENCE] Error saving track selection to metadata: ") + error);
        return;
    }
    logLine(QStringLiteral("✅ [TRACK PERSISTENCE] Successfully saved track selection to project metadata"));
}

// ---------------------------------------------------------------------------------------------
// Navigation and clean-up

std::optional<QString> VideoPlayerViewModel::getCurrentProjectName() const
{
    // An empty name counts as no project.
    if (m_currentProjectName.isEmpty())
        return std::nullopt;
    return m_currentProjectName;
}

void VideoPlayerViewModel::play()
{
    trace(QStringLiteral("Starting playback"));
    // The backend is always touched on the GUI thread; when called from another thread, isPlaying
    // changes only once the posted work runs.
    runOnGuiThread(this, [this] {
        if (m_player)
            m_player->play();
        setPlaying(true);
        if (updatePlayState)
            updatePlayState(true);
    });
}

void VideoPlayerViewModel::pause()
{
    trace(QStringLiteral("Pausing playback"));
    // Like play, the pause and the published flag happen in the posted work.
    runOnGuiThread(this, [this] {
        if (m_player)
            m_player->pause();
        setPlaying(false);
        if (updatePlayState)
            updatePlayState(false);
    });
}

void VideoPlayerViewModel::handleNavigationStateChange(bool isActive)
{
    trace(QStringLiteral("Navigation state changed, isActive: ") + boolText(isActive));
    // Any pending clean-up is cancelled whether the project becomes active or is left again, so a
    // second departure restarts the delay.
    if (m_cleanupTask) {
        m_deps.scheduler->cancel(*m_cleanupTask);
        m_cleanupTask.reset();
    }
    if (isActive)
        return;
    if (m_isPlaying) {
        // pause posts its work, so m_isPlaying can still read true just after this call.
        pause();
        logLine(QStringLiteral("🎵 [AUDIO] VideoPlayerViewModel: Auto-paused video due to navigation away from project"));
    }
    // The clean-up belongs to what is loaded now; a project loaded before it runs is not its concern.
    const CleanupTarget target{m_currentProject ? m_currentProject->name : QString(), m_loadGeneration};
    QPointer<VideoPlayerViewModel> self(this);
    // The pending task clears m_cleanupTask before running, so a later navigation change does not
    // cancel a handle that has already fired.
    m_cleanupTask = m_deps.scheduler->schedule(cleanupDelay, [self, target] {
        if (!self)
            return;
        self->m_cleanupTask.reset();
        self->performBackgroundCleanup(target);
        logLine(QStringLiteral("🔄 [CLEANUP] VideoPlayerViewModel: Background cleanup completed"));
        emit self->backgroundCleanupCompleted();
    });
}

void VideoPlayerViewModel::performBackgroundCleanup(const CleanupTarget& target)
{
    trace(QStringLiteral("Performing background cleanup"));
    // Running background jobs for the target project keep the observer in place.
    const bool active = hasActiveBackgroundJobs(target.projectName);
    logLine(QStringLiteral("🔄 [CLEANUP] VideoPlayerViewModel: Active background operations: ") + boolText(active));
    if (active) {
        logLine(QStringLiteral("🎵 [AUDIO] VideoPlayerViewModel: Maintained player for active background operations"));
        return;
    }
    // A video loaded after scheduling makes this clean-up stale, and it does nothing.
    if (target.loadGeneration != m_loadGeneration) {
        logLine(QStringLiteral("🎵 [AUDIO] VideoPlayerViewModel: Skipped cleanup: another video was loaded since it was scheduled"));
        return;
    }
    // Only the time observer is removed; the backend, its item and the published state stay as
    // they are.
    removeObservers();
    logLine(QStringLiteral("🎵 [AUDIO] VideoPlayerViewModel: Performed full cleanup on navigation change"));
}

bool VideoPlayerViewModel::hasActiveBackgroundJobs(const QString& projectName) const
{
    // An empty project name or a missing hook means no active jobs.
    if (projectName.isEmpty() || !m_deps.hooks.activeJobProjectIds)
        return false;
    if (m_deps.hooks.activeJobProjectIds().contains(projectName)) {
        logLine(QStringLiteral("🎵 [AUDIO] Project has active background jobs, maintaining resources"));
        return true;
    }
    return false;
}

void VideoPlayerViewModel::removeObservers()
{
    if (m_observedTimeObserver) {
        if (m_player)
            m_player->removeTimeObserver(*m_observedTimeObserver);
        m_observedTimeObserver.reset();
    }
}

// ---------------------------------------------------------------------------------------------
// Published state

void VideoPlayerViewModel::setLoadState(bool isLoading, bool isVideoLoaded, std::optional<QString> error)
{
    // An unchanged state emits nothing; the error is compared as an optional, so none and an empty
    // string differ.
    if (isLoading == m_isLoading && isVideoLoaded == m_isVideoLoaded && error == m_loadError)
        return;
    m_isLoading = isLoading;
    m_isVideoLoaded = isVideoLoaded;
    m_loadError = std::move(error);
    emit loadStateChanged();
}

void VideoPlayerViewModel::setPlaying(bool playing)
{
    if (playing == m_isPlaying)
        return;
    m_isPlaying = playing;
    emit isPlayingChanged();
}

void VideoPlayerViewModel::setTranscriptFlags(bool exists)
{
    // Both flags are always set together, so a change in either emits one signal.
    if (exists == m_transcriptExists && exists == m_reliableHasTranscript)
        return;
    m_transcriptExists = exists;
    m_reliableHasTranscript = exists;
    emit transcriptExistsChanged();
}

void VideoPlayerViewModel::setTimes(double currentTime, double progress)
{
    // Unlike the other setters this always emits, since each periodic report moves the time; only
    // the progress is made finite here.
    m_currentTime = currentTime;
    m_progress = finiteOrZero(progress);
    emit currentTimeChanged();
}

void VideoPlayerViewModel::setDuration(double duration)
{
    // A non-positive or non-finite duration is stored as 0, which report and skipForward treat as
    // unknown.
    const double value = duration > 0.0 && std::isfinite(duration) ? duration : 0.0;
    if (value == m_duration)
        return;
    m_duration = value;
    emit durationChanged();
}

} // namespace zelvora
