#pragma once

#include "queue/QueuedJob.h"

namespace zelvora {

class QueueService;

// Runs an on-device transcription job: extracts the track's audio first when needed, checks the
// model, runs the on-device engine and stores the final transcript. The job ends on the outcome
// of that save.
class LocalTranscriptionJobProcessor {
public:
    explicit LocalTranscriptionJobProcessor(QueueService& queue);

    // GUI thread, with the job `processing` at 0.0 for this run.
    void process(const QueuedJobPtr& job, int run);

private:
    QueueService& m_queue;
};

} // namespace zelvora
