/*
 * Builds the job queue's dependencies as closures over shared singletons and the project manager,
 * configures the shared queue, and then links it both ways. The transcription service reports each
 * transcription's outcome to the queue, and the project manager is given the queue's project jobs.
 */
#include "wiring/JobQueueWiring.h"

#include "key_moments/KeyMomentsServiceExtractor.h"
#include "projects/ProjectManager.h"
#include "queue/QueueService.h"
#include "transcript_store/TranscriptDatabase.h"
#include "transcription/TranscriptionService.h"
#include "wiring/ProjectsWiring.h"

namespace zelvora {

QueueService& wireJobQueue(const ProjectsWiring& projects, TranscriptionService& transcriptions)
{
    QueueService::Dependencies queueDeps;
    queueDeps.makeKeyMomentsExtractor = [] { return std::make_unique<KeyMomentsServiceExtractor>(); };
    queueDeps.transcripts.getFormattedTranscript = [](const QString& id, int track) {
        return TranscriptionService::shared().getFormattedTranscript(id, track);
    };
    queueDeps.transcripts.getRawTranscript = [](const QString& id, int track) {
        return TranscriptDatabase::shared().getRawTranscript(id, track);
    };
    // The accessor is copied, so the lambda below does not depend on `projects` outliving this
    // call.
    const std::function<ProjectManager*()> projectManager = projects.projectManager;
    // The id matches either a project's UUID text without braces, ignoring case, or a project's
    // exact name. The first project in list order that matches gives its video path, and no match
    // gives nullopt. For example, an id written in upper case still matches the lower-case UUID
    // text.
    queueDeps.projectVideoPath = [projectManager](const QString& id) -> std::optional<QString> {
        for (const ProjectManager::Project& project : projectManager()->projects()) {
            if (project.id.toString(QUuid::WithoutBraces).compare(id, Qt::CaseInsensitive) == 0 || project.name == id)
                return project.videoPath;
        }
        return std::nullopt;
    };
    QueueService::configureShared(queueDeps);
    QueueService& jobQueue = QueueService::shared();
    // Each outcome becomes the job's status for that project and track: completed, or failed with
    // the service's error text. jobQueue is the shared instance, captured by reference.
    transcriptions.setQueueHook([&jobQueue](const QString& id, int track, const TranscriptionService::QueueJobOutcome& outcome) {
        jobQueue.updateJobStatusForProject(id, track,
                                           outcome.completed ? JobStatus::completed() : JobStatus::failed(outcome.errorText));
    });
    // A project's jobs end before the project is deleted, and hold its name while they run.
    projectManager()->setProjectJobs(jobQueue.projectJobs());
    return jobQueue;
}

} // namespace zelvora
