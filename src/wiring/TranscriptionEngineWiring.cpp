/*
 * Connects the shared transcription service to the services it needs. Its audio hooks go through
 * the extraction service, its transcript checks and saves through the transcript manager, and its
 * video and existence lookups through the projects root and the project list. Quit handlers are
 * registered before anything is set on the service. The reset target is a static object whose four
 * steps forward to the service and to the transcription view models. Because it is static, the
 * pointer the application state keeps never dangles.
 */
#include "wiring/TranscriptionEngineWiring.h"

#include "app/TranscriptionResetTarget.h"
#include "app/ZelvoraAppState.h"
#include "projects/ProjectDirectoryManager.h"
#include "projects/ProjectManager.h"
#include "projects/ProjectMetadata.h"
#include "transcription/AudioExtractionService.h"
#include "transcription/ProjectVideoLookup.h"
#include "transcription/TranscriptionService.h"
#include "transcription/WhisperBridgeAdapter.h"
#include "wiring/ProjectsWiring.h"
#include "workflow/TranscriptManager.h"
#include "workflow/TranscriptionViewModel.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace zelvora {

namespace {

// The `keep` list is passed on to the service and view-model resets, but the stuck-job clean-up
// ignores it.
struct TranscriptionReset final : TranscriptionResetTarget {
    QStringList runningJobKeys() const override { return TranscriptionService::shared().runningJobKeys(); }
    void resetServiceState(const QStringList& keep) override { TranscriptionService::shared().resetState(keep); }
    void resetAllViewModels(const QStringList& keep) override { TranscriptionViewModel::resetAllInstances(keep); }
    void cleanUpStuckJobs(const QStringList&) override { TranscriptionService::shared().cleanUpStuckJobs(); }
};

} // namespace

TranscriptionService& wireTranscriptionEngine(const ProjectsWiring& projects, ZelvoraAppState& state)
{
    TranscriptionService& transcriptions = TranscriptionService::shared();
    // Quitting stops the audio extractions still running (each removes its partly written file),
    // then ends the speech engines still running and removes their temporary files.
    AudioExtractionService& extraction = AudioExtractionService::shared();
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, [&extraction] {
        extraction.cancelAll();
        extraction.waitForIdle(500);
    });
    WhisperBridgeAdapter::endAllWorkOnQuit();
    // Hooks in order: has a valid transcript, save and process a cloud reply, save plain text, and
    // read the formatted transcript.
    transcriptions.setWorkflowHooks({
        [](const QString& id, int track) { return TranscriptManager::shared().hasValidTranscript(id, track); },
        [](const QString& id, int track, const QJsonObject& reply) {
            return TranscriptManager::shared().saveAndProcessFullTranscript(id, track, reply);
        },
        [](const QString& id, int track, const QString& text) { return TranscriptManager::shared().saveFullTranscript(id, track, text); },
        [](const QString& id, int track) -> std::optional<QList<QPair<QString, double>>> {
            // A missing transcript yields `nullopt`; otherwise the display lines are converted
            // into (text, time) pairs.
            const std::optional<DisplayLines> lines = TranscriptManager::shared().getFormattedTranscript(id, track);
            if (!lines)
                return std::nullopt;
            return toTextTimePairs(*lines);
        },
    });
    transcriptions.setAudioHooks(TranscriptionService::extractionHooks(extraction));
    // The function is copied so the lookup does not depend on `projects` living on. A bookmark
    // lookup can be the call that first creates the project list.
    const std::function<ProjectManager*()> projectManager = projects.projectManager;
    transcriptions.setProjectVideoPathLookup(ProjectVideoLookup(
        [](const QString& id) { return ProjectDirectoryManager::shared().getProjectDirectory(id); },
        [projectManager](const QString& bookmark) { return projectManager()->resolveBookmark(bookmark); }));
    // A project is there while its folder holds its metadata (as the projects list counts it).
    transcriptions.setProjectExistenceCheck([](const QString& id) {
        const QString folder = ProjectDirectoryManager::shared().getProjectDirectory(id);
        // An empty folder path counts as missing before the file system is asked.
        return !folder.isEmpty() && QFileInfo::exists(ProjectMetadata::pathInFolder(folder));
    });
    // Kept for the whole run: the application state holds on to it.
    static TranscriptionReset transcriptionReset;
    state.setTranscriptionResetTarget(&transcriptionReset);
    return transcriptions;
}

} // namespace zelvora
