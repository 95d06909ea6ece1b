/*
 * Builds development mode's transcription test console for an optional project. With no project it
 * returns a centered notice. With a project it loads the project into a new player, whose
 * transcript view models are wrapped as console pane targets. The console reads the player through
 * a guarded pointer. When the console is destroyed, the player is told its screen is gone and is
 * deleted after its own clean-up delay.
 */
#include "wiring/TranscriptionTestWiring.h"

#include "diagnostics/TranscriptionTestView.h"
#include "wiring/ConsoleTranscriptPane.h"
#include "workflow/TranscriptionViewModel.h"

#include <QLabel>
#include <QPointer>
#include <QTimer>

namespace zelvora {

QWidget* TranscriptionTestWiring::makeConsole(const std::optional<ProjectManager::Project>& project, QWidget* parent,
                                              Dependencies dependencies)
{
    if (!project) {
        auto* none = new QLabel(QStringLiteral("No project provided for transcription test"), parent);
        none->setAlignment(Qt::AlignCenter);
        return none;
    }
    // With no provider, the player starts from default-constructed dependencies.
    VideoPlayerViewModel::Dependencies playerDeps = dependencies.player ? dependencies.player() : VideoPlayerViewModel::Dependencies{};
    auto makeViewModel = dependencies.makeTranscriptionViewModel;
    if (!makeViewModel) {
        makeViewModel = [](const QString& video, const QString& name, int track) {
            return std::make_unique<TranscriptionViewModel>(video, name, track);
        };
    }
    // Every transcript view model the player makes, whether from the given factory or the default
    // one, is wrapped as a console pane target.
    playerDeps.hooks.makeTranscriptionViewModel = [makeViewModel](const QString& video, const QString& name, int track) {
        return ConsoleTranscriptPane::makeTarget(makeViewModel(video, name, track));
    };
    auto* player = new VideoPlayerViewModel(std::move(playerDeps));
    player->loadProject(*project);

    // The guarded pointer clears when the player is deleted, so the hooks below then answer empty,
    // `nullopt` or track 0.
    QPointer<VideoPlayerViewModel> held(player);
    TranscriptionTestConsole::Dependencies console;
    // `nullopt` until the player has an item loaded, even while a project name is known.
    console.player.assetPath = [held]() -> std::optional<QString> {
        if (!held || !held->player() || !held->player()->hasItem())
            return std::nullopt;
        return held->currentVideoPath();
    };
    console.player.projectName = [held] { return held ? held->currentProjectName() : QString(); };
    console.player.selectedAudioTrack = [held] { return held ? held->selectedAudioTrack() : 0; };
    auto makePane = [held](QWidget* paneParent) -> QWidget* { return new ConsoleTranscriptPane(held, paneParent); };
    auto* view = new TranscriptionTestView(console, makePane, parent);
    // The player is the connection's context, so nothing runs if it is already gone. The delay is
    // in seconds: a delay of 0.5 gives 600 ms before deletion.
    QObject::connect(view, &QObject::destroyed, player, [player] {
        player->handleNavigationStateChange(false);
        // Past the player's own clean-up delay.
        QTimer::singleShot(int(VideoPlayerViewModel::cleanupDelay * 1000) + 100, player, [player] { player->deleteLater(); });
    });
    return view;
}

} // namespace zelvora
