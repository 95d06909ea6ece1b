#pragma once

#include "queue/QueuedJob.h"
#include "transcription/TranscriptionTypes.h"

namespace zelvora {

class QueueService;

// Runs a cloud transcription job: hands the track's extracted audio (or the project's video) to
// the transcription service and turns the statuses of that one job into the job's progress and
// end. Statuses of an earlier job of the same track never reach it.
class CloudTranscriptionJobProcessor {
public:
    explicit CloudTranscriptionJobProcessor(QueueService& queue);

    // GUI thread, with the job `processing` at 0.0 for this run.
    void process(const QueuedJobPtr& job, int run);

    // The job status a service status gives; none when the status leaves the job as it is.
    // `withExtraction`: the service extracts the audio first (its extraction progress counts).
    static std::optional<JobStatus> jobStatusFor(const TranscriptionTypes::TranscriptionStatus& status,
                                                 const QueuedJob& job, bool withExtraction);

private:
    void fail(const QueuedJobPtr& job, int run, const QString& text);

    QueueService& m_queue;
};

} // namespace zelvora
