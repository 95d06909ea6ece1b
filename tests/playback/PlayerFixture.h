#pragma once

#include "platform/NotificationCenter.h"
#include "playback/VideoPlayerViewModel.h"
#include "projects/ProjectMetadata.h"
#include "support/FakeMediaBackend.h"
#include "support/FakePlaybackScheduler.h"
#include "support/WaitUntil.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QSemaphore>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace zelvora::testing {

// A transcript pane's view model as the player sees it.
class FakeTranscriptionTarget final : public TranscriptionTarget {
public:
    explicit FakeTranscriptionTarget(int track) : track(track) {}
    int audioTrack() const override { return track; }
    void updateTrack(int newTrack) override
    {
        if (newTrack != track)
            updates << newTrack;
        track = newTrack;
    }
    void setCurrentTime(double seconds) override { times << seconds; }

    int track;
    QList<int> updates;
    QList<double> times;
};

// A player view model over a fake player, a fake scheduler, a synchronous probe and project
// folders in a temporary projects root.
class PlayerFixture : public ::testing::Test {
public:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        scheduler = std::make_shared<FakePlaybackScheduler>();
        model = makeModel();
    }

    // With `ownThreads`, the probe and the store's questions run where the model runs them
    // itself (the real probe, on its own threads) instead of at once on the calling thread.
    std::unique_ptr<VideoPlayerViewModel> makeModel(bool ownThreads = false)
    {
        VideoPlayerViewModel::Dependencies deps;
        deps.notifications = &notifications;
        deps.makeBackend = [this] {
            auto fake = std::make_unique<FakeMediaBackend>();
            fake->options = nextOptions;
            backend = fake.get();
            ++backendsMade;
            return fake;
        };
        deps.projectFolder = [this](const QString& name) { return root.filePath(name); };
        deps.resolveBookmark = [this](const QByteArray& data) -> std::optional<QString> {
            if (bookmarks.contains(data))
                return bookmarks.value(data);
            return std::nullopt;
        };
        if (!ownThreads) {
            deps.probe = [this](const QString& path, std::function<void(MediaProbe::Result)> done) {
                probedPaths << path;
                done(probeResult);
            };
            deps.runInBackground = [this](std::function<void()> work) {
                if (holdBackgroundWork)
                    heldWork.push_back(std::move(work));
                else
                    work();
            };
        }
        deps.scheduler = scheduler;
        deps.hooks.hasValidTranscript = [this](const QString& project, int track) {
            if (const std::shared_ptr<QSemaphore> gate = transcriptGate) {
                transcriptAsked.release();
                gate->tryAcquire(1, 20000);
            }
            transcriptQueries << QStringLiteral("%1_%2").arg(project).arg(track);
            return transcripts.contains(QStringLiteral("%1_%2").arg(project).arg(track));
        };
        deps.hooks.broadcastReset = [this] { ++resetBroadcasts; };
        deps.hooks.makeTranscriptionViewModel = [this](const QString&, const QString& project, int track) {
            auto target = std::make_shared<FakeTranscriptionTarget>(track);
            madeTargets << qMakePair(project, track);
            return target;
        };
        deps.hooks.activeJobProjectIds = [this] { return activeJobs; };
        return std::make_unique<VideoPlayerViewModel>(deps);
    }

    // A project folder with the given metadata (none: no file) and a video file of its own.
    ProjectManager::Project makeProject(const QString& name, const std::optional<QJsonObject>& metadata = QJsonObject{})
    {
        QDir(root.path()).mkpath(name);
        const QString video = root.filePath(name + QStringLiteral("/movie.mp4"));
        QFile file(video);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not really a movie");
        if (metadata)
            writeMetadata(name, *metadata);
        ProjectManager::Project project;
        project.id = QUuid::createUuid();
        project.name = name;
        project.videoPath = video;
        project.folderPath = root.filePath(name);
        return project;
    }

    void writeMetadata(const QString& name, const QJsonObject& object)
    {
        QFile file(metadataPath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QJsonDocument(object).toJson());
    }

    QString metadataPath(const QString& name) const { return root.filePath(name + QStringLiteral("/metadata.json")); }

    QJsonObject readMetadata(const QString& name) const
    {
        QFile file(metadataPath(name));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QJsonDocument::fromJson(file.readAll()).object();
    }

    // The player reports the item ready, and the queued detection and apply run.
    void becomeReady()
    {
        backend->reportStatus(MediaBackend::Status::ReadyToPlay);
        settle();
    }

    static void settle()
    {
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
    }

    static QList<MediaBackend::AudioOption> options(int count)
    {
        QList<MediaBackend::AudioOption> list;
        for (int i = 0; i < count; ++i)
            list << MediaBackend::AudioOption{QStringLiteral("Audio %1").arg(i + 1), QStringLiteral("en")};
        return list;
    }

    static MediaProbe::Result probeWith(int audioTracks, double duration = 60.0)
    {
        MediaProbe::Result result;
        result.ok = true;
        result.hasVideo = true;
        result.duration = duration;
        for (int i = 0; i < audioTracks; ++i)
            result.audioStreams << MediaProbe::AudioStream{i, i + 1};
        return result;
    }

    QTemporaryDir root;
    NotificationCenter notifications;
    std::shared_ptr<FakePlaybackScheduler> scheduler;
    FakeMediaBackend* backend = nullptr;
    int backendsMade = 0;
    QList<MediaBackend::AudioOption> nextOptions;
    QHash<QByteArray, QString> bookmarks;
    MediaProbe::Result probeResult = probeWith(1);
    QStringList probedPaths;
    QSet<QString> transcripts;
    QStringList transcriptQueries;
    int resetBroadcasts = 0;
    QList<QPair<QString, int>> madeTargets;
    QStringList activeJobs;
    // Work that reads the store runs at once unless the test holds it back to run it itself.
    bool holdBackgroundWork = false;
    std::vector<std::function<void()>> heldWork;
    // When set, each question to the store waits for one release of it (as a busy database makes
    // it wait); transcriptAsked is released as each question starts.
    std::shared_ptr<QSemaphore> transcriptGate;
    QSemaphore transcriptAsked;
    std::unique_ptr<VideoPlayerViewModel> model;
};

} // namespace zelvora::testing
