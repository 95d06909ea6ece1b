/*
 * Builds a workspace over fakes so tests can drive ProjectWorkspaceView without real media or a
 * real application. makePlayer wires a VideoPlayerViewModel to a fake backend, a synchronous probe
 * and a fake scheduler. hooks() returns a WorkspaceHooks whose factories build players,
 * transcription view models and fake key-moments tabs, and whose callbacks only record into the
 * fixture's lists and maps. Tests read those fields afterwards to see what the workspace asked
 * for. Pointers such as backend, playbackScheduler and lastKeyMoments always refer to the most
 * recently made object.
 */
#pragma once

#include "playback/VideoPlayerViewModel.h"
#include "support/FakeMediaBackend.h"
#include "support/FakePlaybackScheduler.h"
#include "support/WaitUntil.h"
#include "workflow/ViewModelFixture.h"
#include "workspace/KeyMomentsTab.h"
#include "workspace/WorkspaceHooks.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>

namespace zelvora::testing {

// A key-moments tab that records how the panel treats it.
class FakeKeyMomentsTab final : public KeyMomentsTab {
public:
    // The label gets the given parent widget and starts as the tab's visible widget.
    FakeKeyMomentsTab(QString project, int track, QWidget* parent)
        : project(std::move(project)), track(track), label(new QLabel(QStringLiteral("key moments"), parent)) {}
    QWidget* widget() override { return label; }
    QString projectID() const override { return project; }
    // Only a real change of track is logged, so repeated calls with the same track leave updates
    // untouched.
    void updateTrack(int newTrack) override { if (newTrack != track) updates << newTrack; track = newTrack; }
    void setTabSelected(bool) override {}
    // Swaps in a fresh label under the same parent, so a caller must fetch widget() again after a
    // rebuild rather than keep the old pointer.
    void rebuildPane() override
    {
        QWidget* parent = label->parentWidget();
        delete label;
        label = new QLabel(QStringLiteral("key moments"), parent);
        ++rebuilds;
    }
    // Counts rebuildPane calls; it is the only way a test can see that the panel rebuilt this tab.
    int rebuilds = 0;
    QString project;
    int track;
    QLabel* label;
    QList<int> updates;
};

// The workspace on fakes: a player over a fake backend, transcription view models on the
// workflow's fakes, and hooks that record what the workspace asks of the application.
class WorkspaceFixture : public ViewModelFixture {
protected:
    // How many audio streams the probe finds in a project's video.
    int probedAudioStreams = 0;

    // Each call makes a new scheduler and, once the player builds its backend, points backend at
    // that new fake, so both fields always describe the latest player.
    std::unique_ptr<VideoPlayerViewModel> makePlayer()
    {
        VideoPlayerViewModel::Dependencies deps;
        deps.notifications = &notifications;
        // The fake backend offers two audio options, "Audio 1" in en and "Audio 2" in de.
        deps.makeBackend = [this] {
            auto fake = std::make_unique<FakeMediaBackend>();
            fake->options = {{QStringLiteral("Audio 1"), QStringLiteral("en")}, {QStringLiteral("Audio 2"), QStringLiteral("de")}};
            backend = fake.get();
            return fake;
        };
        deps.projectFolder = [this](const QString& name) { return root.filePath(name); };
        // The probe answers at once, inside the call, with a 60 s video and probedAudioStreams
        // audio streams. With two streams the tracks are 0 and 1 and the stream indexes 1 and 2.
        deps.probe = [this](const QString&, std::function<void(MediaProbe::Result)> done) {
            MediaProbe::Result result;
            result.ok = true;
            result.duration = 60.0;
            result.hasVideo = true;
            for (int i = 0; i < probedAudioStreams; ++i) {
                MediaProbe::AudioStream stream;
                stream.trackNumber = i;
                stream.streamIndex = i + 1;
                result.audioStreams << stream;
            }
            done(result);
        };
        playbackScheduler = std::make_shared<FakePlaybackScheduler>();
        deps.scheduler = playbackScheduler;
        return std::make_unique<VideoPlayerViewModel>(deps);
    }

    // Makes the project folder under the temporary root and fills in a Project with a fresh id,
    // but does not add it to projects; a test must insert it before findProject can see it.
    ProjectManager::Project project(const QString& name, bool withVideo = true)
    {
        QDir(root.path()).mkpath(name);
        const QString video = root.filePath(name + QStringLiteral("/movie.mp4"));
        // With withVideo false, videoPath still names movie.mp4 but no file is written, which lets
        // a test model a project whose video is missing.
        if (withVideo) {
            QFile file(video);
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("movie");
        }
        ProjectManager::Project p;
        p.id = QUuid::createUuid();
        p.name = name;
        p.videoPath = video;
        p.folderPath = root.filePath(name);
        return p;
    }

    WorkspaceHooks hooks()
    {
        WorkspaceHooks h;
        // Lookups go only through the projects map, so an unknown name gives nullopt.
        h.findProject = [this](const QString& name) -> std::optional<ProjectManager::Project> {
            if (projects.contains(name))
                return projects.value(name);
            return std::nullopt;
        };
        h.makeVideoModel = [this] { return makePlayer(); };
        // Counts each transcription view model made and builds it on ViewModelFixture's
        // dependencies().
        h.makeTranscriptionViewModel = [this](const QString& video, const QString& name, int track) {
            ++transcriptionModelsMade;
            return std::make_unique<TranscriptionViewModel>(dependencies(), video, name, track);
        };
        // Keeps the seek callback the workspace hands over so a test can call it directly. It also
        // keeps a non-owning pointer to the tab, whose ownership passes to the caller through the
        // returned unique_ptr.
        h.makeKeyMomentsTab = [this](const QString& name, int track, std::function<void(double)> seek, QWidget* parent)
            -> std::unique_ptr<KeyMomentsTab> {
            ++keyMomentTabsMade;
            keyMomentSeek = std::move(seek);
            auto tab = std::make_unique<FakeKeyMomentsTab>(name, track, parent);
            lastKeyMoments = tab.get();
            return tab;
        };
        // Application-level requests become strings appended to calls in the order they happen;
        // switchToProject also records the project name after a colon.
        h.broadcastReset = [this] { calls << QStringLiteral("broadcastReset"); };
        h.postResetAllTranscriptionStates = [this] { calls << QStringLiteral("ResetAllTranscriptionStates"); };
        h.switchToProject = [this](const QString& name) { calls << QStringLiteral("switchToProject:") + name; };
        h.showAlert = [this](const QString& title, const QString& message) { alertsShown << title + QStringLiteral(": ") + message; };
        h.showInformation = [this](const QString& title, const QString& message) {
            informationShown << title + QStringLiteral(": ") + message;
        };
        h.backToProjects = [this] { calls << QStringLiteral("backToProjects"); };
        // A later save for the same key overwrites the earlier track.
        h.saveTrackBookmark = [this](const QString& key, int track) { bookmarks[key] = track; };
        return h;
    }

    static DisplayLines timedLines(const QList<double>& times)
    {
        DisplayLines result;
        for (int i = 0; i < times.size(); ++i)
            result.append({QStringLiteral("line %1 about the topic").arg(i), times[i]});
        return result;
    }

    QTemporaryDir root;
    FakeMediaBackend* backend = nullptr;
    std::shared_ptr<FakePlaybackScheduler> playbackScheduler; // the last player's
    QMap<QString, ProjectManager::Project> projects;
    QStringList calls;
    QStringList alertsShown;      // warnings
    QStringList informationShown; // informational alerts
    QMap<QString, int> bookmarks;
    int transcriptionModelsMade = 0;
    int keyMomentTabsMade = 0;
    FakeKeyMomentsTab* lastKeyMoments = nullptr;
    std::function<void(double)> keyMomentSeek;
};

} // namespace zelvora::testing
