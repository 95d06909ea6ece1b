#pragma once

#include "queue/QueuedJob.h"

namespace zelvora {

class QueueService;

// Runs a key-moments job: builds the time-stamped transcript text of the track (or falls back to
// its raw text) on a worker thread and hands it to a key-moments extractor of the job's own,
// which stores the moments. A job cancelled before the store keeps the earlier moments.
class KeyMomentsJobProcessor {
public:
    explicit KeyMomentsJobProcessor(QueueService& queue);

    // GUI thread, with the job `processing` at 0.0 for this run.
    void process(const QueuedJobPtr& job, int run);

private:
    QueueService& m_queue;
};

} // namespace zelvora
