/*
 * Tests the transcription test console that TranscriptionTestWiring::makeConsole builds. SetUp
 * writes a project into a temporary folder: a file standing in for the movie and a metadata.json
 * that saves audio track 1. dependencies() supplies a player factory whose backend is a
 * FakeMediaBackend with two audio options, whose probe reports two streams, and which uses a fake
 * scheduler. Each test reports ReadyToPlay on the fake backend and runs settle(). It then checks
 * that the pane's transcription view model follows the player's track, that the pane is the
 * workspace's method panel with its download sheet and alerts, and that without a project the
 * console is a label.
 */
#include "platform/NotificationCenter.h"
#include "playback/VideoPlayerViewModel.h"
#include "support/FakeMediaBackend.h"
#include "support/FakePlaybackScheduler.h"
#include "support/WaitUntil.h"
#include "wiring/ConsoleTranscriptPane.h"
#include "wiring/TranscriptionTestWiring.h"
#include "workflow/TranscriptionViewModel.h"
#include "workspace/ModelDownloadView.h"
#include "workspace/TranscriptPaneView.h"
#include "workspace/TranscriptionMethodPanel.h"
#include "workspace/TranscriptionMethodSelectionView.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

using namespace zelvora;
using namespace zelvora::testing;

namespace {

void settle()
{
    // Several rounds, because handlers run in one round can post further events that the next
    // round delivers.
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

// A project whose user chose its second audio track; the console's player runs on a fake
// player with two audio tracks.
class TranscriptionTestWiringTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        // Creates the project folder, so the movie and metadata files can be written into it.
        QDir(root.path()).mkpath(QStringLiteral("Interview"));
        project.id = QUuid::createUuid();
        project.name = QStringLiteral("Interview");
        project.folderPath = root.filePath(QStringLiteral("Interview"));
        project.videoPath = root.filePath(QStringLiteral("Interview/movie.mp4"));
        QFile movie(project.videoPath);
        ASSERT_TRUE(movie.open(QIODevice::WriteOnly));
        // The file only needs to exist: the probe below is faked and reports the media itself.
        movie.write("not really a movie");
        QFile metadata(root.filePath(QStringLiteral("Interview/metadata.json")));
        ASSERT_TRUE(metadata.open(QIODevice::WriteOnly));
        // selectedAudioTrack counts from zero, so 1 is the second track; the first test expects
        // the player to start on it.
        metadata.write(QJsonDocument(QJsonObject{{QStringLiteral("videoPath"), project.videoPath},
                                                 {QStringLiteral("selectedAudioTrack"), 1}})
                           .toJson());
    }

    TranscriptionTestWiring::Dependencies dependencies()
    {
        TranscriptionTestWiring::Dependencies deps;
        // A factory that is called when the console builds its player.
        deps.player = [this] {
            VideoPlayerViewModel::Dependencies player;
            player.notifications = &notifications;
            player.makeBackend = [this] {
                auto fake = std::make_unique<FakeMediaBackend>();
                fake->options = {MediaBackend::AudioOption{QStringLiteral("Audio 1"), QStringLiteral("en")},
                                 MediaBackend::AudioOption{QStringLiteral("Audio 2"), QStringLiteral("de")}};
                // Keeps a raw pointer while the player takes ownership, so `backend` is valid only
                // as long as the player lives.
                backend = fake.get();
                return fake;
            };
            player.projectFolder = [this](const QString& name) { return root.filePath(name); };
            player.resolveBookmark = [](const QByteArray&) { return std::optional<QString>(); };
            // Calls `done` at once, so the probe result is in place before the call returns.
            player.probe = [](const QString&, std::function<void(MediaProbe::Result)> done) {
                MediaProbe::Result result;
                result.ok = true;
                result.hasVideo = true;
                result.duration = 60.0;
                // Two audio streams, matching the backend's two audio options.
                result.audioStreams = {MediaProbe::AudioStream{0, 1}, MediaProbe::AudioStream{1, 2}};
                done(result);
            };
            player.scheduler = std::make_shared<FakePlaybackScheduler>();
            return player;
        };
        return deps;
    }

    QTemporaryDir root;
    NotificationCenter notifications;
    // Stays null until makeBackend runs; the tests assert that it has been set.
    FakeMediaBackend* backend = nullptr;
    ProjectManager::Project project;
};

// The console's transcript pane lists the track the console extracts: the one the player has
// selected (the project's saved choice once loaded, then whatever the user picks).
TEST_F(TranscriptionTestWiringTest, ThePaneShowsTheTrackThePlayerSelects)
{
    std::unique_ptr<QWidget> console(TranscriptionTestWiring::makeConsole(project, nullptr, dependencies()));
    console->show();
    auto* pane = console->findChild<ConsoleTranscriptPane*>();
    ASSERT_NE(pane, nullptr) << "the console has no transcript pane";
    // QPointer clears itself when the player is destroyed, and the last check waits for exactly
    // that.
    QPointer<VideoPlayerViewModel> player(pane->player());
    ASSERT_TRUE(player);
    ASSERT_NE(backend, nullptr);
    backend->reportStatus(MediaBackend::Status::ReadyToPlay);
    settle();

    ASSERT_EQ(player->selectedAudioTrack(), 1) << "the project's saved track";
    ASSERT_NE(pane->transcriptionViewModel(), nullptr);
    // The view model's project ID is the project's name, not its UUID.
    EXPECT_EQ(pane->transcriptionViewModel()->projectID(), project.name);
    EXPECT_EQ(pane->transcriptionViewModel()->audioTrack(), 1);
    EXPECT_EQ(pane->pane()->viewModel(), pane->transcriptionViewModel());

    // The user picks the first track.
    player->setSelectedAudioTrack(0);
    // Choosing the track and applying it are separate calls; only after apply does the console
    // switch tracks.
    player->applyAudioTrackSelection();
    settle();
    // Read again, since the pane may hold a different view model after the switch, and the view
    // must follow it.
    ASSERT_NE(pane->transcriptionViewModel(), nullptr);
    EXPECT_EQ(pane->transcriptionViewModel()->audioTrack(), 0);
    EXPECT_EQ(pane->pane()->viewModel(), pane->transcriptionViewModel());

    // Leaving the console lets the player go after its clean-up.
    console.reset();
    // The player is released after its clean-up, which may finish after the console is gone, so
    // this waits up to 3 s.
    EXPECT_TRUE(waitUntil([&] { return player.isNull(); }, 3000));
}

// The console's pane is the workspace's: the method panel (no plain choice box) whose local
// method without models opens the model-download sheet, and the view model's errors in an alert
// over the console's window.
TEST_F(TranscriptionTestWiringTest, ThePaneIsTheWorkspacesWithItsSheetsAndAlerts)
{
    std::unique_ptr<QWidget> console(TranscriptionTestWiring::makeConsole(project, nullptr, dependencies()));
    console->resize(1000, 700);
    console->show();
    auto* pane = console->findChild<ConsoleTranscriptPane*>();
    ASSERT_NE(pane, nullptr);
    ASSERT_NE(backend, nullptr);
    backend->reportStatus(MediaBackend::Status::ReadyToPlay);
    settle();
    TranscriptionViewModel* viewModel = pane->transcriptionViewModel();
    ASSERT_NE(viewModel, nullptr);
    ASSERT_NE(pane->pane(), nullptr);
    EXPECT_EQ(pane->pane()->findChild<QComboBox*>(), nullptr) << "a plain choice box in place of the method list";
    auto* methods = pane->pane()->findChild<TranscriptionMethodPanel*>();
    ASSERT_NE(methods, nullptr) << "no method panel in the console's pane";

    // No model on this machine: a local method asks for one in the sheet.
    ASSERT_FALSE(viewModel->localModelsAvailable());
    // Shows the method options, so the row can be clicked.
    pane->pane()->setShowTranscriptionOptions(true);
    methods->selection()->clickRow(TranscriptionOption::fastLocal);
    settle();
    ASSERT_TRUE(waitUntil([&] { return methods->downloadSheet() && methods->downloadSheet()->isVisible(); }, 5000))
        << "no model-download sheet";
    methods->downloadSheet()->close();
    settle();
    // Closing the sheet clears the view model's download flag.
    EXPECT_FALSE(viewModel->showModelDownloadView());

    // The view model's error reaches the user in an alert, which the user closes.
    QStringList alertsSeen;
    // Polls every 20 ms for visible message boxes, records each one's text and informative text,
    // and closes it with the first button, or with done(0) when it has none.
    QTimer answer;
    answer.setInterval(20);
    QObject::connect(&answer, &QTimer::timeout, [&] {
        for (QMessageBox* box : console->findChildren<QMessageBox*>()) {
            if (!box->isVisible())
                continue;
            alertsSeen << box->text() + QStringLiteral(": ") + box->informativeText();
            const QList<QAbstractButton*> buttons = box->buttons();
            if (buttons.isEmpty())
                box->done(0);
            else
                buttons.first()->click();
        }
    });
    answer.start();
    // A cancelled model download sets the error that the alert shows.
    viewModel->handleModelDownloadCancelled();
    // Waits both for the alert and for the view model to drop its error once the alert is closed.
    ASSERT_TRUE(waitUntil([&] { return !alertsSeen.isEmpty() && !viewModel->showError(); }, 5000)) << "no alert";
    // Exactly one alert, recorded as "text: informative text".
    EXPECT_EQ(alertsSeen, QStringList{QStringLiteral("Transcription Error: Transcription cancelled because required model was not downloaded.")});
}

TEST(TranscriptionTestWiringNoProject, SaysSoWithoutAPlayer)
{
    // No project and no dependencies: the console is only a label.
    std::unique_ptr<QWidget> console(TranscriptionTestWiring::makeConsole(std::nullopt, nullptr));
    auto* label = qobject_cast<QLabel*>(console.get());
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), QStringLiteral("No project provided for transcription test"));
}

} // namespace
